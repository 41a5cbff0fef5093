// Rules of the configuration tab: which keys the enterprise platform governs
// (refused on save, hidden in the form), and how secrets are masked on screen
// and restored before the configuration goes back to the gateway.

export type ConfigObject = Record<string, unknown>;

const REFUSED_EXACT = new Set(["llm", "llm.providers", "openai", "anthropic"]);

export function isRefusedKey(key: string): boolean {
  const lower = key.toLowerCase();
  return REFUSED_EXACT.has(lower) || lower.includes("apikey") || lower.includes("api_key");
}

/** Top-level schema properties the form does not show. */
export function isHiddenInForm(key: string): boolean {
  const lower = key.toLowerCase();
  return lower.includes("llm") || lower.includes("openai") || lower.includes("anthropic");
}

export const REFUSED_SEARCH_DEPTH = 6;

const isContainer = (value: unknown): value is ConfigObject | unknown[] => value !== null && typeof value === "object";

/**
 * The first refused key from the top level (level 1) down to `maxDepth`; the
 * members of nested objects and arrays are one level below their container.
 */
export function findRefusedKey(value: unknown, maxDepth = REFUSED_SEARCH_DEPTH, level = 1): string | null {
  if (!isContainer(value) || level > maxDepth) return null;
  const entries: Array<[string | null, unknown]> = Array.isArray(value) ? value.map((v) => [null, v]) : Object.entries(value);
  for (const [key] of entries) {
    if (key !== null && isRefusedKey(key)) return key;
  }
  for (const [, child] of entries) {
    const found = findRefusedKey(child, maxDepth, level + 1);
    if (found !== null) return found;
  }
  return null;
}

// ---- Secrets -----------------------------------------------------------------

const SECRET_KEY = /token|secret|password|api_?key/i;
export const MASK = "••••••••";

export function isSecretKey(key: string): boolean {
  return SECRET_KEY.test(key);
}

/** A copy with every non-empty text under a secret key replaced by the mask. */
export function maskSecrets<T>(value: T): T {
  if (Array.isArray(value)) return value.map((v) => maskSecrets(v)) as T;
  if (!isContainer(value)) return value;
  const copy: ConfigObject = {};
  for (const [key, child] of Object.entries(value)) {
    copy[key] = isSecretKey(key) && typeof child === "string" && child !== "" ? MASK : maskSecrets(child);
  }
  return copy as T;
}

/** A copy of `edited` in which every text still equal to the mask gets the original's value at the same place back. */
export function restoreSecrets<T>(edited: T, original: unknown): T {
  if (Array.isArray(edited)) {
    const source = Array.isArray(original) ? original : [];
    return edited.map((v, i) => restoreSecrets(v, source[i])) as T;
  }
  if (!isContainer(edited)) return edited;
  const source = isContainer(original) && !Array.isArray(original) ? (original as ConfigObject) : {};
  const copy: ConfigObject = {};
  for (const [key, child] of Object.entries(edited)) {
    copy[key] = child === MASK && isSecretKey(key) && typeof source[key] === "string" ? source[key] : restoreSecrets(child, source[key]);
  }
  return copy as T;
}

// ---- Editing ---------------------------------------------------------------

/** A deep copy with `value` at `key` ("a.b" walks into objects, creating missing ones). */
export function withValueAt(config: ConfigObject, key: string, value: unknown): ConfigObject {
  const copy = structuredClone(config);
  const path = key.split(".");
  let node: ConfigObject = copy;
  for (const part of path.slice(0, -1)) {
    if (!isContainer(node[part]) || Array.isArray(node[part])) node[part] = {};
    node = node[part] as ConfigObject;
  }
  node[path[path.length - 1]!] = value;
  return copy;
}

export function valueAt(config: ConfigObject, key: string): unknown {
  let node: unknown = config;
  for (const part of key.split(".")) {
    if (!isContainer(node) || Array.isArray(node)) return undefined;
    node = (node as ConfigObject)[part];
  }
  return node;
}

export const toRawText = (config: ConfigObject) => JSON.stringify(config, null, 2);

export const PARSE_FAILED_PREFIX = "JSON 解析失败:";
export const notAnObjectText = (kind: string) => `配置必须是一个 JSON 对象（{ … }），这里是${kind}，未保存`;

/** What a JSON value is, in the interface's words. */
function kindOf(value: unknown): string {
  if (Array.isArray(value)) return "数组";
  if (value === null) return "null";
  if (typeof value === "number") return "数字";
  if (typeof value === "string") return "文本";
  if (typeof value === "boolean") return "布尔值";
  return typeof value;
}

/**
 * The raw text as a whole configuration: only a JSON object is one. A text that does not parse,
 * or parses to anything else (an array, a number, null…), is refused with the reason.
 */
export function parseConfigText(raw: string, parseFailedPrefix = PARSE_FAILED_PREFIX): { config: ConfigObject } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch (reason) {
    return { error: parseFailedPrefix + (reason instanceof Error ? reason.message : String(reason)) };
  }
  if (!isContainer(value) || Array.isArray(value)) return { error: notAnObjectText(kindOf(value)) };
  return { config: value };
}

export const NOT_A_NUMBER = "请输入数字";
/** What a number field says under a number a saved number cannot hold as typed. */
export const NOT_EXACT_NUMBER = "无法按输入的数精确保存，请减少位数";
/** The failure line of a save refused for a number field: no number, or one not kept as typed. */
export const numberFieldRefusal = (key: string, reason: string = NOT_A_NUMBER) => `${key}：${reason}，未保存`;

const NUMBER_TEXT = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Significant digits a binary double keeps for every decimal. */
const EXACT_DIGITS = 15;
/** The least double that keeps full precision (below it the numbers thin out, then reach 0). */
const LEAST_NORMAL = 2.2250738585072014e-308;

/** The typed number's significant digits, without the sign, point, exponent and outer zeros. */
function significantDigits(text: string): string {
  const mantissa = text.replace(/^[+-]/, "").replace(/[eE].*$/, "").replace(".", "");
  return mantissa.replace(/^0+/, "").replace(/0+$/, "");
}

/**
 * Why the field refuses its text, or null when it takes it: no number (an empty text, or anything
 * `Number()` would stretch into one: "0x10", " ", "Infinity"), or a number the saved double would
 * not hold as typed (more significant digits than it keeps, an integer beyond the exact ones, a
 * number so small it would thin out or become 0, one so large it would become Infinity).
 */
export function configNumberRefusal(text: string): string | null {
  const trimmed = text.trim();
  if (!NUMBER_TEXT.test(trimmed)) return NOT_A_NUMBER;
  const value = Number(trimmed);
  if (!Number.isFinite(value)) return NOT_EXACT_NUMBER;
  const digits = significantDigits(trimmed);
  if (digits === "") return null;
  if (digits.length > EXACT_DIGITS) return NOT_EXACT_NUMBER;
  if (Math.abs(value) < LEAST_NORMAL) return NOT_EXACT_NUMBER;
  if (Number.isInteger(value) && !Number.isSafeInteger(value)) return NOT_EXACT_NUMBER;
  return null;
}

/** The number a number field's text stands for, or null when the field refuses the text. */
export function readConfigNumber(text: string): number | null {
  return configNumberRefusal(text) === null ? Number(text.trim()) : null;
}

export interface SchemaProperty {
  type?: string;
  enum?: unknown[];
  description?: string;
}

/** The form's fields: the schema's top-level properties in order, without the hidden ones. */
export function formFields(schema: unknown): Array<[string, SchemaProperty]> {
  const properties = isContainer(schema) ? (schema as { properties?: unknown }).properties : undefined;
  if (!isContainer(properties) || Array.isArray(properties)) return [];
  return Object.entries(properties as Record<string, unknown>)
    .filter(([key]) => !isHiddenInForm(key))
    .map(([key, prop]) => [key, isContainer(prop) ? (prop as SchemaProperty) : {}]);
}
