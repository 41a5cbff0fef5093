// Glyphs of the block library's icon names; any other name shows the image glyph.

import {
  ArticleMediumIcon,
  BookOpenIcon,
  GridFourIcon,
  ImageIcon,
  MegaphoneIcon,
  RobotIcon,
  StarIcon,
  TextAaIcon,
  type Icon,
} from "@phosphor-icons/react";

const GLYPHS: Readonly<Record<string, Icon>> = {
  Image: ImageIcon,
  GridFour: GridFourIcon,
  TextAa: TextAaIcon,
  ArticleMedium: ArticleMediumIcon,
  Megaphone: MegaphoneIcon,
  Star: StarIcon,
  BookOpen: BookOpenIcon,
  Robot: RobotIcon,
};

export function BlockGlyph({ icon, size = 18 }: { icon: string; size?: number }) {
  const Glyph = Object.prototype.hasOwnProperty.call(GLYPHS, icon) ? GLYPHS[icon] : ImageIcon;
  return <Glyph size={size} weight="bold" aria-hidden="true" />;
}

/** The coloured square behind a block's glyph. */
export function BlockSwatch({ icon, color, size = 32 }: { icon: string; color: string; size?: number }) {
  return (
    <span
      className="inline-flex shrink-0 items-center justify-center rounded-lg text-white"
      style={{ background: color, width: size, height: size }}
    >
      <BlockGlyph icon={icon} size={Math.round(size * 0.55)} />
    </span>
  );
}
