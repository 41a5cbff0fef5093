// Body and label text of both themes against the surfaces it stands on: at least 4.5 : 1, the
// WCAG AA ratio for normal text, computed from the theme's own colour values. (The page test
// tests/pages/readable-colours measures the painted screens.)
import { describe, expect, it } from "vitest";
import { KIT_TEXT_GREYS } from "../../../src/hero";
import { productThemeColors } from "../../../src/lib/theme/product-theme";
import { shellColors } from "../../../src/lib/theme/shell-colors";

function luminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

function contrast(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe("the contrast arithmetic", () => {
  it.each([
    ["#000000", "#FFFFFF", 21],
    ["#FFFFFF", "#FFFFFF", 1],
    ["#767676", "#FFFFFF", 4.54],
  ])("%s on %s is %s : 1", (text, surface, ratio) => {
    expect(contrast(text, surface)).toBeCloseTo(ratio, 2);
  });
});

const TEXT_COLOURS = ["foreground", "default-400", "default-500", "default-600", "default-700", "primary", "secondary", "success", "warning", "danger"];
const SURFACES = ["background", "content1", "content2"];
// The kit's grey fills under table headers, hovered rows and grouped controls, which the theme's
// text colours stand on too.
const GREY_FILLS = ["content3", "default-100"];
const SHELL_TEXT = ["textHeading", "textBody", "textMuted"] as const;
const SHELL_SURFACES = ["railBg", "panelBg", "mainBg", "topBarBg"] as const;

describe.each([
  ["light", false],
  ["dark", true],
] as const)("text of the %s theme", (theme, dark) => {
  const colours = productThemeColors("site", dark);
  const shell = shellColors[theme];
  const pairs: Array<[string, string, string, string]> = [];
  for (const text of [...TEXT_COLOURS.map((name) => [name, colours.get(name)!] as const), ...SHELL_TEXT.map((name) => [name, shell[name]] as const)]) {
    for (const surface of [...SURFACES.map((name) => [name, colours.get(name)!] as const), ...SHELL_SURFACES.map((name) => [name, shell[name]] as const)]) {
      pairs.push([text[0], text[1], surface[0], surface[1]]);
    }
  }
  for (const text of TEXT_COLOURS) {
    for (const fill of GREY_FILLS) pairs.push([text, colours.get(text)!, fill, colours.get(fill)!]);
  }
  for (const [shade, hex] of Object.entries(KIT_TEXT_GREYS[theme])) {
    for (const surface of [...SURFACES, ...GREY_FILLS]) pairs.push([`the kit's foreground-${shade}`, hex, surface, colours.get(surface)!]);
  }

  it.each(pairs)("%s (%s) on %s (%s) reaches 4.5 : 1", (_text, textHex, _surface, surfaceHex) => {
    expect(contrast(textHex, surfaceHex)).toBeGreaterThanOrEqual(4.5);
  });
});

function over(top: string, alpha: number, below: string): string {
  const mixed = [0, 1, 2].map((i) => {
    const channel = (hex: string) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
    return Math.round(channel(top) * alpha + channel(below) * (1 - alpha));
  });
  return `#${mixed.map((v) => v.toString(16).padStart(2, "0")).join("")}`;
}

// The kit's flat buttons and chips write a semantic colour's shade on that colour at 20 % (light:
// shade 600, 700 for success and warning; dark: the base colour itself).
const FLAT_TEXT = {
  light: { primary: "primary-600", secondary: "secondary-600", success: "success-700", warning: "warning-700", danger: "danger-600" },
  dark: { primary: "primary-600", secondary: "secondary-600", success: "success", warning: "warning", danger: "danger-500" },
} as const;

describe.each([
  ["light", false],
  ["dark", true],
] as const)("flat buttons and chips of the %s theme", (theme, dark) => {
  const colours = productThemeColors("site", dark);
  const pairs = Object.entries(FLAT_TEXT[theme]).flatMap(([name, text]) =>
    [...SURFACES, "default-100"].map((surface) => [text, name, surface, colours.get(text)!, over(colours.get(name)!, 0.2, colours.get(surface)!)] as const),
  );

  it.each(pairs)("%s on %s at 20 %% over %s reaches 4.5 : 1", (_text, _tint, _surface, textHex, tintHex) => {
    expect(contrast(textHex, tintHex)).toBeGreaterThanOrEqual(4.5);
  });
});

// Danger text on its tint is the flat "删除" of every table row, 12-pixel Chinese whose thin strokes
// WebKit draws at about 0.82 of their colour's contrast at best (the darkest pixel of "删除" read
// 4.41 : 1 where its colour read 5.35 : 1). For 4.5 : 1 as drawn the light theme's colour reaches
// 5.5 : 1 on its tint over every page surface.
describe("danger text on its tint in the light theme", () => {
  const colours = productThemeColors("site", false);
  it.each([...SURFACES, ...GREY_FILLS])("danger-600 on danger at 20 %% over %s reaches 5.5 : 1", (surface) => {
    expect(contrast(colours.get("danger-600")!, over(colours.get("danger")!, 0.2, colours.get(surface)!))).toBeGreaterThanOrEqual(5.5);
  });

  it("keeps the danger shades ordered from light to dark", () => {
    const shades = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900].map((shade) => luminance(colours.get(`danger-${shade}`)!));
    expect(shades).toEqual([...shades].sort((a, b) => b - a));
  });
});
