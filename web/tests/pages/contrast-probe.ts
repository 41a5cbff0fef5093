// Measuring contrast in a page as it is painted: every visible text's colour against the colour
// behind it, and how far a control's keyboard focus ring stands out. The page-side functions run
// through page.evaluate, so each is self-contained (no imports, no helpers outside its body).

import type { Locator, Page } from "playwright-core";

/** A text that reads below its ratio. */
export interface LowContrastText {
  text: string;
  /** The painted colours (after opacity and translucent layers), "#rrggbb". */
  colour: string;
  background: string;
  ratio: number;
  needed: number;
  /** Where it is: tag, test id and classes of the element and its nearest ancestors. */
  where: string;
  /** The nearest element that paints a background behind it. */
  backgroundFrom: string;
}

/** What the probe found on a page: the texts below their ratio, and how many texts it measured. */
export interface TextMeasure {
  findings: LowContrastText[];
  measured: number;
}

/**
 * The texts of the page that fall below 4.5 : 1 (3 : 1 for large text: 24 px, or 18.66 px bold),
 * measured between the painted text colour and the painted background at the text. The text's
 * colour, the opacity of the element and of every ancestor, and the translucent backgrounds stacked
 * below it (background colours and gradient colour stops, the darkest or lightest stop counting) are
 * composed down to an opaque layer (or the white canvas). Texts that are not shown (hidden,
 * transparent, clipped away, for screen readers only) or that belong to a disabled control are left
 * out; so is a text over a background image, which this cannot measure. Input values and
 * placeholders count as texts.
 */
export function measureTexts(): TextMeasure {
  type Rgba = [number, number, number, number];
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  const parsed = new Map<string, Rgba>();
  // Any CSS colour (rgb, oklch, color-mix results …) as 8-bit sRGB with alpha 0..1, by painting it.
  const rgba = (css: string): Rgba => {
    const known = parsed.get(css);
    if (known) return known;
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    const d = ctx.getImageData(0, 0, 1, 1).data;
    const value: Rgba = [d[0], d[1], d[2], d[3] / 255];
    parsed.set(css, value);
    return value;
  };
  // Premultiplied colours: source over destination.
  type Pm = [number, number, number, number];
  const pm = ([r, g, b, a]: Rgba): Pm => [r * a, g * a, b * a, a];
  const over = (top: Pm, below: Pm): Pm => [0, 1, 2, 3].map((i) => top[i] + below[i] * (1 - top[3])) as Pm;
  const fade = (c: Pm, opacity: number): Pm => c.map((v) => v * opacity) as Pm;
  const luminance = ([r, g, b]: Pm) => {
    const ch = (v: number) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b);
  };
  const ratioOf = (a: Pm, b: Pm) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const hex = (c: Pm) => `#${c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("")}`;
  const WHITE: Pm = [255, 255, 255, 1];

  // The colours a gradient passes through (its stops), or null when the layer is an image.
  const gradientColours = (image: string): string[] | null => {
    if (image === "none") return [];
    if (/url\(/.test(image)) return null;
    return image.match(/(rgba?|oklch|oklab|lab|lch|hsla?|color)\([^()]*\)/g) ?? [];
  };
  // The colours an element's own background may show behind a text: its background colour, with
  // each gradient stop laid over it when it has a gradient.
  const backgroundsOf = (style: CSSStyleDeclaration): Pm[] | null => {
    const base = pm(rgba(style.backgroundColor));
    const stops = gradientColours(style.backgroundImage);
    if (stops === null) return null;
    return stops.length === 0 ? [base] : stops.map((s) => over(pm(rgba(s)), base));
  };

  const describe = (el: Element): string => {
    const parts: string[] = [];
    for (let e: Element | null = el, depth = 0; e && depth < 4; e = e.parentElement, depth++) {
      const id = e.getAttribute("data-testid") ?? e.getAttribute("data-slot");
      const cls = (e.getAttribute("class") ?? "").split(/\s+/).filter(Boolean).slice(0, 6).join(".");
      parts.push(`${e.tagName.toLowerCase()}${id ? `[${id}]` : ""}${cls ? `.${cls}` : ""}`);
    }
    return parts.join(" < ");
  };

  const shown = (el: Element, box: DOMRect): boolean => {
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
    if (box.width <= 1 || box.height <= 1) return false;
    // Clipped away by the element or an ancestor that hides its overflow (a scrolling ancestor only
    // hides it until scrolled).
    for (let a: Element | null = el; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (/hidden|clip/.test(s.overflowX + s.overflowY) || s.clipPath !== "none" || s.clip !== "auto") {
        const r = a.getBoundingClientRect();
        if (r.width <= 1 || r.height <= 1) return false;
        if (/hidden|clip/.test(s.overflowX + s.overflowY) && (box.right <= r.left || box.left >= r.right || box.bottom <= r.top || box.top >= r.bottom)) return false;
      }
    }
    return true;
  };

  const findings = new Map<string, LowContrastText>();
  let measured = 0;
  const measure = (el: Element, text: string, textCss: string, box: DOMRect) => {
    if (el.closest(':disabled, [aria-disabled="true"], [data-disabled="true"], [inert]')) return;
    if (!shown(el, box)) return;
    const style = getComputedStyle(el);
    // The chain from the element up to the root; each link's backgrounds and opacity.
    const chain: Array<{ backgrounds: Pm[]; opacity: number }> = [];
    let backgroundFrom: Element | null = null;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      const backgrounds = backgroundsOf(s);
      if (backgrounds === null) return;
      if (!backgroundFrom && backgrounds.some((b) => b[3] > 0)) backgroundFrom = e;
      chain.push({ backgrounds, opacity: Number(s.opacity) });
    }
    // Every combination of the links' background choices (almost always one).
    let combos: number[][] = [[]];
    for (const link of chain) combos = combos.flatMap((c) => link.backgrounds.map((_, i) => [...c, i])).slice(0, 256);
    // Gradient text: the stops of its background are the text's colours.
    const textColours =
      style.backgroundClip === "text" || style.webkitBackgroundClip === "text"
        ? (gradientColours(style.backgroundImage) ?? []).map((s) => pm(rgba(s)))
        : [pm(rgba(textCss))];
    measured++;
    const size = parseFloat(style.fontSize);
    const weight = Number(style.fontWeight) || 400;
    const needed = size >= 24 || (size >= 18.66 && weight >= 700) ? 3 : 4.5;
    let worst: { ratio: number; colour: Pm; background: Pm } | null = null;
    for (const combo of combos) {
      for (const textColour of textColours) {
        if (textColour[3] === 0) continue;
        // Paint the chain from the root down: each link's content (its background, then what lies
        // above it) is composed over transparent and then faded by the link's opacity.
        const paint = (withText: boolean): Pm => {
          let inner: Pm = withText ? textColour : [0, 0, 0, 0];
          for (let i = 0; i < chain.length; i++) inner = fade(over(inner, chain[i].backgrounds[combo[i]]), chain[i].opacity);
          return over(inner, WHITE);
        };
        const colour = paint(true);
        const background = paint(false);
        const ratio = ratioOf(colour, background);
        if (!worst || ratio < worst.ratio) worst = { ratio, colour, background };
      }
    }
    if (!worst || worst.ratio >= needed) return;
    const finding = { text: text.trim().slice(0, 40), colour: hex(worst.colour), background: hex(worst.background), ratio: Math.round(worst.ratio * 100) / 100, needed, where: describe(el), backgroundFrom: backgroundFrom ? describe(backgroundFrom).split(" < ")[0] : "the canvas" };
    const key = `${finding.colour}|${finding.background}|${needed}|${finding.where}`;
    if (!findings.has(key)) findings.set(key, finding);
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || !node.textContent?.trim() || el.closest("script, style, noscript, template, svg")) continue;
    range.selectNodeContents(node);
    measure(el, node.textContent, getComputedStyle(el).color, range.getBoundingClientRect());
  }
  for (const field of document.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input, textarea")) {
    if (field instanceof HTMLInputElement && !/^(text|search|email|url|tel|password|number|)$/.test(field.type)) continue;
    const box = field.getBoundingClientRect();
    if (field.value) measure(field, field.value, getComputedStyle(field).color, box);
    else if (field.placeholder) measure(field, field.placeholder, getComputedStyle(field, "::placeholder").color, box);
  }
  return { findings: [...findings.values()], measured };
}

/** One line per finding, for a failure message. */
export const formatFindings = (findings: LowContrastText[]): string =>
  findings.map((f) => `${f.ratio} : 1 (needs ${f.needed}) ${f.colour} on ${f.background} "${f.text}" at ${f.where}, background from ${f.backgroundFrom}`).join("\n");

/** How a control's focus ring compares with the same pixels unfocused. */
export interface FocusRing {
  name: string;
  /** Pixels whose focused colour differs from their unfocused colour by at least 3 : 1. */
  contrastingPixels: number;
  /** The control's perimeter in pixels: the area of a one-pixel ring around it. */
  perimeter: number;
  /** The commonest focused colour among the changed pixels, and what it replaced. */
  ring: string;
  replaced: string;
  bestRatio: number;
}

/**
 * Compares two PNG pictures of the same area, focused and unfocused, pixel by pixel (in the page,
 * which decodes them). A focus indicator in the sense of the 3 : 1 non-text contrast rule is made of
 * the pixels whose colour changes by at least 3 : 1 between the two states.
 */
function compareFocusPictures([focusedPng, unfocusedPng]: [string, string]): Promise<Omit<FocusRing, "name" | "perimeter">> {
  const load = async (base64: string) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(bitmap, 0, 0);
    return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
  };
  const luminance = (d: Uint8ClampedArray, i: number) => {
    const ch = (v: number) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(d[i]) + 0.7152 * ch(d[i + 1]) + 0.0722 * ch(d[i + 2]);
  };
  const hex = (d: Uint8ClampedArray, i: number) => `#${[d[i], d[i + 1], d[i + 2]].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
  return Promise.all([load(focusedPng), load(unfocusedPng)]).then(([focused, unfocused]) => {
    let contrastingPixels = 0;
    let bestRatio = 1;
    const changed = new Map<string, number>();
    for (let i = 0; i < focused.length; i += 4) {
      if (focused[i] === unfocused[i] && focused[i + 1] === unfocused[i + 1] && focused[i + 2] === unfocused[i + 2]) continue;
      const [hi, lo] = [luminance(focused, i), luminance(unfocused, i)].sort((x, y) => y - x);
      const ratio = (hi + 0.05) / (lo + 0.05);
      bestRatio = Math.max(bestRatio, ratio);
      if (ratio >= 3) contrastingPixels++;
      const pair = `${hex(focused, i)} ${hex(unfocused, i)}`;
      changed.set(pair, (changed.get(pair) ?? 0) + 1);
    }
    const [commonest] = [...changed.entries()].sort((a, b) => b[1] - a[1]);
    const [ring, replaced] = commonest ? commonest[0].split(" ") : ["none", "none"];
    return { contrastingPixels, ring, replaced, bestRatio: Math.round(bestRatio * 100) / 100 };
  });
}

/**
 * Lets the page come to rest before it is measured: the transitions and animations that have an end
 * (shortened where motion is reduced) run out, and the frame after them is painted.
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const ending = document.getAnimations().filter((a) => Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

/** The area pictured around a control: its box and this margin, room for a ring drawn outside it. */
const MARGIN = 24;

/**
 * Takes the control to keyboard focus (a key press from a neighbouring control: Tab from the one
 * before it, or Shift+Tab from the one after it), pictures the area around it focused and again with
 * nothing focused, and compares the two.
 */
export async function focusRingOf(page: Page, control: Locator, reach: { from: Locator; key: "Tab" | "Shift+Tab" }, name: string): Promise<FocusRing> {
  await reach.from.focus();
  await page.keyboard.press(reach.key);
  if (!(await control.evaluate((e) => e === document.activeElement))) throw new Error(`${reach.key} did not reach ${name}`);
  const box = (await control.boundingBox())!;
  const clip = { x: Math.max(0, box.x - MARGIN), y: Math.max(0, box.y - MARGIN), width: box.width + 2 * MARGIN, height: box.height + 2 * MARGIN };
  await settle(page);
  const focused = (await page.screenshot({ clip })).toString("base64");
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await settle(page);
  const unfocused = (await page.screenshot({ clip })).toString("base64");
  const compared = await page.evaluate(compareFocusPictures, [focused, unfocused] as [string, string]);
  return { name, perimeter: Math.round(2 * (box.width + box.height)), ...compared };
}

/** How a text reads as drawn: its strongest pixel of ink against the commonest colour behind it. */
export interface DrawnText {
  text: string;
  /** The commonest colour of the text's box (what the glyphs stand on) and the ink pixel that differs most from it. */
  background: string;
  ink: string;
  ratio: number;
}

/**
 * Pictures a text's own box (the glyphs and the ground between them) and finds the pixel that
 * contrasts most with the commonest colour there. Thin strokes of small text are drawn with few
 * or no pixels at full ink, so the drawn text reads weaker than its colour; this is what it reads
 * at its best.
 */
export async function drawnTextOf(page: Page, element: Locator): Promise<DrawnText> {
  const { text, box } = await element.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const r = range.getBoundingClientRect();
    return { text: (el.textContent ?? "").trim(), box: { x: r.x, y: r.y, width: r.width, height: r.height } };
  });
  // Whole pixels inside the text's box, so that nothing beside it is pictured.
  const clip = { x: Math.ceil(box.x), y: Math.ceil(box.y), width: Math.floor(box.x + box.width) - Math.ceil(box.x), height: Math.floor(box.y + box.height) - Math.ceil(box.y) };
  await settle(page);
  const png = (await page.screenshot({ clip })).toString("base64");
  const measured = await page.evaluate(strongestInk, png);
  return { text, ...measured };
}

function strongestInk(png: string): Promise<Omit<DrawnText, "text">> {
  const luminance = (d: Uint8ClampedArray, i: number) => {
    const ch = (v: number) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(d[i]) + 0.7152 * ch(d[i + 1]) + 0.0722 * ch(d[i + 2]);
  };
  const hex = (d: Uint8ClampedArray, i: number) => `#${[d[i], d[i + 1], d[i + 2]].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
  const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
  return createImageBitmap(new Blob([bytes], { type: "image/png" })).then((bitmap) => {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(bitmap, 0, 0);
    const d = ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const counts = new Map<string, { count: number; at: number }>();
    for (let i = 0; i < d.length; i += 4) {
      const key = hex(d, i);
      const seen = counts.get(key);
      counts.set(key, { count: (seen?.count ?? 0) + 1, at: seen?.at ?? i });
    }
    const ground = [...counts.values()].sort((a, b) => b.count - a.count)[0].at;
    const groundLuminance = luminance(d, ground);
    let best = { ratio: 1, at: ground };
    for (let i = 0; i < d.length; i += 4) {
      const [hi, lo] = [luminance(d, i), groundLuminance].sort((x, y) => y - x);
      const ratio = (hi + 0.05) / (lo + 0.05);
      if (ratio > best.ratio) best = { ratio, at: i };
    }
    return { background: hex(d, ground), ink: hex(d, best.at), ratio: Math.round(best.ratio * 100) / 100 };
  });
}
