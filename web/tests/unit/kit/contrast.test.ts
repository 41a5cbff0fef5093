// Body and label text of both themes against the surfaces it stands on: at least 4.5 : 1, the
// WCAG AA ratio for normal text, computed from the theme's own colour values.
import { describe, expect, it } from "vitest";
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

  it.each(pairs)("%s (%s) on %s (%s) reaches 4.5 : 1", (_text, textHex, _surface, surfaceHex) => {
    expect(contrast(textHex, surfaceHex)).toBeGreaterThanOrEqual(4.5);
  });
});
