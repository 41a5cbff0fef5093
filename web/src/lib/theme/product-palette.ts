// Signature colours of the product.

export interface PaletteRow {
  name: string;
  identity: string;
  action: string;
  bright: string;
  tint: string;
}

export const productPalette = {
  site: { name: "Site", identity: "#68764B", action: "#55663B", bright: "#BFCDA3", tint: "#F0F3EA" },
} satisfies Record<string, PaletteRow>;

export type ProductKey = keyof typeof productPalette;
