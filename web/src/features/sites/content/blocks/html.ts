// Safe pieces of block markup: every inserted value is escaped, links and
// image addresses pass an allow-list, colours are checked before they reach a
// style attribute.

const HTML_ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

/** A prop as text: null and absent give the empty text. */
export function propText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** The prop's text when it is non-empty, else the fallback. */
export function propOr(value: unknown, fallback: string): string {
  const text = propText(value);
  return text === "" ? fallback : text;
}

/** Escapes & < > " ' so a value is inert both as element text and inside a quoted attribute. */
export function escapeHtml(value: unknown): string {
  return propText(value).replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

const LINK_PATTERNS = [/^https?:\/\//i, /^\//, /^#/, /^mailto:/i, /^tel:/i];
const IMAGE_PATTERNS = [/^https?:\/\//i, /^\//];

/**
 * A link target that a page may carry: http(s), a path beginning with "/",
 * a fragment, mailto: or tel:. An empty value gives the fallback, anything
 * else (javascript:, data:, a bare word) gives "#".
 */
export function safeHref(value: unknown, fallback: string): string {
  const text = propText(value).trim();
  if (text === "") return fallback;
  return LINK_PATTERNS.some((pattern) => pattern.test(text)) ? text : "#";
}

/** An image address usable in url(): http(s) or a path beginning with "/"; anything else is no image. */
export function safeImageUrl(value: unknown): string {
  const text = propText(value).trim();
  if (text === "") return "";
  return IMAGE_PATTERNS.some((pattern) => pattern.test(text)) ? text : "";
}

/** url("…") of a checked image address, with every character that could end the value percent-encoded. */
export function cssUrl(address: string): string {
  const encoded = address.replace(/["'()\\<>\s\u0000-\u001f\u007f]/g, (ch) => {
    const code = ch.charCodeAt(0);
    return `%${code.toString(16).toUpperCase().padStart(2, "0")}`;
  });
  return `url("${encoded}")`;
}

const COLOR_PATTERNS = [
  /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i,
  /^(?:rgb|rgba|hsl|hsla)\(\s*[-+0-9.%,\s/]+\)$/i,
  /^[a-z]+$/i,
];

/** A CSS colour (hex, rgb()/hsl() with numbers, or a colour keyword), else the fallback. */
export function safeColor(value: unknown, fallback: string): string {
  const text = propText(value).trim();
  if (text === "") return fallback;
  return COLOR_PATTERNS.some((pattern) => pattern.test(text)) ? text : fallback;
}

/** A count prop: its whole number when it is a positive number, else the fallback; never above the cap. */
export function countProp(value: unknown, fallback: number, cap: number): number {
  const n = typeof value === "number" ? value : Number(propText(value));
  if (!Number.isFinite(n)) return fallback;
  const whole = Math.trunc(n);
  if (whole <= 0) return fallback;
  return Math.min(whole, cap);
}

/** Joins CSS declarations into one style attribute value (escaped for a double-quoted attribute). */
export function style(...declarations: (string | false | null | undefined)[]): string {
  return escapeHtml(declarations.filter(Boolean).join(";"));
}
