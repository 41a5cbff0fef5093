// The shell's colours: the product theme's when the brand names one, else the shell colour set
// with the brand's fallbacks.

import { useMemo } from "react";
import { productPalette } from "../../lib/theme/product-palette";
import { productThemeColors } from "../../lib/theme/product-theme";
import { shellColors, type ShellColors } from "../../lib/theme/shell-colors";
import { useResolvedTheme } from "../../lib/theme/ThemeProvider";
import type { ShellBrand } from "./shell-types";

export interface ShellPalette extends ShellColors {
  activeBg: string;
  activeText: string;
  activeBar: string;
  railActive: string;
  railActiveText: string;
  topBarBorder: string;
  /** The two accent colours: the product's identity and action colours, else the brand gradient. */
  accentA: string;
  accentB: string;
  /** Colour handed to the top-bar widgets. */
  accent: string;
  /** The accent gradient of the rail's edge and dividers. */
  accentLine: string;
}

export function paletteOf(brand: ShellBrand, resolved: "light" | "dark"): ShellPalette {
  const base = shellColors[resolved];
  if (brand.productTheme) {
    const c = productThemeColors(brand.productTheme, resolved === "dark");
    const row = productPalette[brand.productTheme];
    return {
      ...base,
      railBg: c.get("content2")!,
      panelBg: c.get("content1")!,
      topBarBg: c.get("content1")!,
      mainBg: c.get("background")!,
      border: c.get("divider")!,
      textHeading: c.get("foreground")!,
      textBody: c.get("default-600")!,
      textMuted: c.get("default-500")!,
      railIcon: c.get("default-500")!,
      railIconHover: c.get("foreground")!,
      railHoverBg: c.get("default-100")!,
      panelItemHoverBg: c.get("default-100")!,
      panelItemHoverText: c.get("foreground")!,
      popoverBg: c.get("content1")!,
      activeBg: "var(--color-default-100)",
      activeText: "var(--product-ink)",
      activeBar: "var(--product-identity)",
      railActive: "var(--product-action)",
      railActiveText: "var(--color-primary-foreground)",
      topBarBorder: c.get("divider")!,
      accentA: row.identity,
      accentB: row.action,
      accent: "var(--product-action)",
      accentLine: `linear-gradient(180deg, ${row.identity}, ${row.action})`,
    };
  }
  const [a, b] = brand.gradient;
  const light = resolved === "light";
  return {
    ...base,
    panelBg: (light && brand.panelBg) || base.panelBg,
    mainBg: (light && brand.mainBg) || base.mainBg,
    railBg: (light && brand.railBg) || base.railBg,
    topBarBg: (light && brand.topBarBg) || base.topBarBg,
    activeBg: brand.panelActive?.bg ?? `color-mix(in srgb, ${a} 15%, transparent)`,
    activeText: brand.panelActive?.text ?? b,
    activeBar: brand.panelActive?.bar ?? a,
    railActive: `linear-gradient(135deg, ${a}, ${b})`,
    railActiveText: "#FFFFFF",
    topBarBorder: (light && brand.topBarBorder) || base.border,
    accentA: a,
    accentB: b,
    accent: a,
    accentLine: `linear-gradient(180deg, ${a}, ${b})`,
  };
}

/** The shell palette of the brand under the resolved theme. */
export function useShellPalette(brand: ShellBrand): ShellPalette {
  const resolved = useResolvedTheme();
  return useMemo(() => paletteOf(brand, resolved), [brand, resolved]);
}
