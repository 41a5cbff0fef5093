// Glyphs of the catalogue's icon names; any other name shows the plug glyph.

import {
  BellIcon,
  ChartLineIcon,
  EnvelopeSimpleIcon,
  MagnifyingGlassIcon,
  PaletteIcon,
  PlugsConnectedIcon,
  StarIcon,
  type Icon,
} from "@phosphor-icons/react";

const GLYPHS: Readonly<Record<string, Icon>> = {
  Bell: BellIcon,
  ChartLine: ChartLineIcon,
  EnvelopeSimple: EnvelopeSimpleIcon,
  MagnifyingGlass: MagnifyingGlassIcon,
  Palette: PaletteIcon,
  PlugsConnected: PlugsConnectedIcon,
  Star: StarIcon,
};

export function ExtensionGlyph({ icon }: { icon: string | undefined }) {
  const Glyph = icon && Object.prototype.hasOwnProperty.call(GLYPHS, icon) ? GLYPHS[icon] : PlugsConnectedIcon;
  return (
    <span className="inline-flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-primary/10 text-primary">
      <Glyph size={20} weight="duotone" aria-hidden="true" />
    </span>
  );
}
