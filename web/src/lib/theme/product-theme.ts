// The product theme: colour variables derived from the product's palette row,
// for the UI kit (HSL triplets) and for the page (hex).

import { productPalette, type ProductKey } from "./product-palette";
import { UI_FONT_STACK } from "./fonts";

const channels = (hex: string): [number, number, number] => {
  const h = hex.replace("#", "");
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
};

const roundHalfUp = (x: number) => Math.floor(x + 0.5 + 1e-9);

/** Mixes two "#RRGGBB" colours: a × (1 − w) + b × w per channel, halves rounded up. */
export function mixHex(a: string, b: string, w: number): string {
  const ca = channels(a);
  const cb = channels(b);
  return `#${ca
    .map((v, i) => roundHalfUp(v * (1 - w) + cb[i] * w))
    .map((v) => Math.min(255, Math.max(0, v)).toString(16).padStart(2, "0"))
    .join("")}`;
}

/** "H S% L%" with two decimals each, the UI kit's variable format. */
export function hexToHslTriplet(hex: string): string {
  const [r, g, b] = channels(hex).map((v) => v / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const chroma = max - min;
  const s = chroma === 0 ? 0 : chroma / (1 - Math.abs(2 * l - 1));
  let h = 0;
  if (chroma !== 0) {
    if (max === r) h = 60 * ((((g - b) / chroma) + 6) % 6);
    else if (max === g) h = 60 * ((b - r) / chroma + 2);
    else h = 60 * ((r - g) / chroma + 4);
  }
  return `${h.toFixed(2)} ${(s * 100).toFixed(2)}% ${(l * 100).toFixed(2)}%`;
}

const INK_DARK = "#14181D";
/** The login page's background (the dark theme's page background); the desktop host starts on it too. */
export const LOGIN_BACKGROUND = INK_DARK;
const WHITE = "#FFFFFF";
const SHADES = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900] as const;
// In light mode the shades from 600 on are text colours (the kit's flat buttons and chips write
// shade 600 or 700 on the colour at 20 %): 600 is the base darkened by 18 % so that such text reaches
// 4.5 : 1 on its own tint over every page surface (tests/unit/kit/contrast), and 700 to 900 follow.
const LIGHT_WEIGHTS = [0.94, 0.87, 0.73, 0.55, 0.29, 0.12, 0.18, 0.3, 0.42, 0.55];
const DARK_WEIGHTS = [0.9, 0.82, 0.68, 0.49, 0.25, 0, 0.12, 0.28, 0.45, 0.64];
// Danger text on its tint is the flat "删除" of every table row: 12-pixel Chinese whose thin
// strokes WebKit draws with no pixel at full ink (at 18 % the colour read 5.35 : 1 and the drawn
// text's darkest pixel 4.41 : 1). The light theme's danger text shades are one step darker, 600 at
// 30 %, so that the colour keeps that margin: 5.5 : 1 on its tint over every page surface.
const LIGHT_DANGER_WEIGHTS = [...LIGHT_WEIGHTS.slice(0, 6), 0.3, 0.42, 0.55, 0.64];
// Shade 400 is the small grey text of the interface (hints, times, captions): dark enough in light
// mode and light enough in dark mode for 4.5 : 1 on every page surface, the kit's grey fills of
// headers and hovered rows (default-100, content3) included (tests/unit/kit/contrast).
const DEFAULT_LIGHT = ["#F8F9FA", "#EEF1F3", "#DDE3E8", "#BAC5CE", "#626D79", "#5E6C79", "#44515E", "#303C47", "#242C35", "#14181D"];
const DEFAULT_DARK = ["#1C2127", "#252D35", "#35404A", "#465461", "#929FAA", "#A3AFBA", "#CAD2DA", "#E7EBEF", "#F0F3F5", "#FFFFFF"];

/** The theme's colours in their fixed order, name to hex. */
export function productThemeColors(key: ProductKey, dark: boolean): Map<string, string> {
  const row = productPalette[key];
  const base: Array<[string, string]> = dark
    ? [
        ["background", "#14181D"],
        ["foreground", "#E7EBEF"],
        ["content1", "#1C2127"],
        ["content2", "#222930"],
        ["content3", "#2C343D"],
        ["content4", "#3A4550"],
        ["divider", "#3A4550"],
        ["focus", row.bright],
      ]
    : [
        ["background", "#F3F4F5"],
        ["foreground", "#242C35"],
        ["content1", "#FFFFFF"],
        ["content2", "#F8F9FA"],
        ["content3", "#ECEFF1"],
        ["content4", "#DBE0E4"],
        ["divider", "#DBE0E4"],
        ["focus", row.action],
      ];
  const colors = new Map(base);
  const semantic: Array<[string, string]> = [
    ["primary", dark ? row.bright : row.action],
    ["secondary", dark ? "#B5C4D5" : "#536C85"],
    ["success", dark ? "#89C9AE" : "#287353"],
    ["warning", dark ? "#E0BD78" : "#895E19"],
    ["danger", dark ? "#F0A5A5" : "#B13E46"],
  ];
  for (const [name, color] of semantic) {
    colors.set(name, color);
    colors.set(`${name}-foreground`, dark ? INK_DARK : WHITE);
    SHADES.forEach((shade, i) => {
      const weight = (dark ? DARK_WEIGHTS : name === "danger" ? LIGHT_DANGER_WEIGHTS : LIGHT_WEIGHTS)[i];
      const lighten = dark ? i >= 6 : i < 6;
      colors.set(`${name}-${shade}`, mixHex(color, lighten ? WHITE : INK_DARK, weight));
    });
  }
  const scale = dark ? DEFAULT_DARK : DEFAULT_LIGHT;
  SHADES.forEach((shade, i) => colors.set(`default-${shade}`, scale[i]));
  colors.set("default", scale[1]);
  colors.set("default-foreground", colors.get("foreground")!);
  return colors;
}

function block(selector: string, key: ProductKey, dark: boolean): string {
  const row = productPalette[key];
  const colors = productThemeColors(key, dark);
  const lines = [`color-scheme:${dark ? "dark" : "light"};`];
  for (const [name, hex] of colors) lines.push(`--color-${name}:${hex};`, `--heroui-${name}:${hexToHslTriplet(hex)};`);
  lines.push(
    `--product-identity:${dark ? mixHex(row.identity, WHITE, 0.48) : row.identity};`,
    `--product-tint:${dark ? mixHex(row.identity, INK_DARK, 0.8) : row.tint};`,
    `--product-action:${colors.get("primary")};`,
    `--product-ink:${colors.get("foreground")};`,
    `--product-canvas:${colors.get("background")};`,
    `--product-surface:${colors.get("content1")};`,
    `--product-border:${colors.get("divider")};`,
  );
  return `${selector}{${lines.join("")}}`;
}

export function productThemeCss(key: ProductKey): string {
  const row = productPalette[key];
  const sel = `html[data-korvex-theme="${key}"]`;
  const fixed = [
    `${sel} body{background:var(--product-canvas);color:var(--product-ink);font-family:${UI_FONT_STACK}}`,
    `${sel} :focus-visible{outline:2px solid var(--product-action);outline-offset:3px}`,
    `${sel} .login-bg{background:${LOGIN_BACKGROUND}}`,
    `${sel} .login-bg::before,${sel} .login-bg::after,${sel} .login-orb{opacity:.14;animation:none}`,
    `${sel} .login-bg::before{background:radial-gradient(${row.identity},transparent 70%)}`,
    `${sel} .login-bg::after{background:radial-gradient(${row.action},transparent 70%)}`,
    `${sel} [data-testid="login-submit"],${sel} .btn-gradient{background:${row.action}!important;color:#fff!important;box-shadow:0 2px 5px #10182020,inset 0 1px 0 #ffffff24!important}`,
    `${sel} .logo-glow{box-shadow:0 2px 8px #10182020!important}`,
    `${sel} [data-slot="table"]{font-variant-numeric:tabular-nums}`,
    `${sel} [data-slot="card"]{border:1px solid var(--product-border);box-shadow:0 2px 6px #10182005,inset 0 1px 0 #ffffff0a}`,
  ];
  const reduced = `@media (prefers-reduced-motion:reduce){${sel} *,${sel} *::before,${sel} *::after{animation-duration:.01ms!important;transition-duration:.01ms!important}}`;
  return [block(`${sel}:not(.dark)`, key, false), block(`${sel}.dark`, key, true), ...fixed, reduced].join("\n");
}
