// The import sources, what each sends to the service, and how preview rows read.

import { formatMoney } from "../../../lib/format/money";
import { isObject, listOf, textOf, type JsonObject } from "../api/site-records";

export type ImportSourceKey = "amazon" | "shopify" | "shoplazza" | "woo" | "csv";
export type StoreSourceKey = "shopify" | "shoplazza" | "woo";

export const IMPORT_SOURCES: ReadonlyArray<{ key: ImportSourceKey; label: string; description: string }> = [
  { key: "amazon", label: "Amazon", description: "从 Amazon 商品链接导入" },
  { key: "shopify", label: "Shopify", description: "连接 Shopify 店铺批量导入" },
  { key: "shoplazza", label: "Shoplazza", description: "连接店匠店铺批量导入" },
  { key: "woo", label: "WooCommerce", description: "连接 WooCommerce 站点导入" },
  { key: "csv", label: "CSV 导入", description: "上传 CSV/Excel 文件导入" },
];

export const isStoreSource = (key: ImportSourceKey): key is StoreSourceKey => key === "shopify" || key === "shoplazza" || key === "woo";

export interface StoreInputs {
  shopDomain: string;
  accessToken: string;
  consumerKey: string;
  consumerSecret: string;
}

/** The credentials handed to the service once, or null when a value is missing. */
export function credentialsOf(source: StoreSourceKey, inputs: StoreInputs): JsonObject | null {
  const shop_domain = inputs.shopDomain.trim();
  const values =
    source === "woo"
      ? { shop_domain, api_key: inputs.consumerKey.trim(), api_secret: inputs.consumerSecret.trim() }
      : { shop_domain, access_token: inputs.accessToken.trim() };
  return Object.values(values).some((value) => value === "") ? null : values;
}

export interface SavedCredential {
  exists: boolean;
  shopDomain: string;
  /** The token or key as the service returned it, cut to its last four characters. */
  secretTail: string;
}

/**
 * The saved-credential card's texts. Whatever the service returns, the card shows
 * at most the last four characters of the token or key.
 */
export function savedCredentialOf(reply: unknown, source: StoreSourceKey): SavedCredential {
  const all = isObject(reply) && isObject(reply.credentials) ? reply.credentials : {};
  const entry = isObject(all[source]) ? all[source] : {};
  const metadata = isObject(entry.metadata) ? entry.metadata : {};
  const secret = textOf(metadata.access_token) || textOf(metadata.api_key);
  return { exists: entry.exists === true, shopDomain: textOf(metadata.shop_domain), secretTail: secret === "" ? "" : `••••${secret.slice(-4)}` };
}

/** The Amazon links of the text: one per line, trimmed, blank lines dropped. */
export const amazonLinks = (text: string): string[] =>
  text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");

/** Whether a dropped file is taken: its name ends in ".csv" or ".tsv", exactly in lower case. */
export const isDroppableTable = (name: string): boolean => name.endsWith(".csv") || name.endsWith(".tsv");

export interface PreviewReply {
  products: JsonObject[];
  warnings: string[];
}

export function previewOf(reply: unknown): PreviewReply {
  return {
    products: listOf(reply, "products").filter(isObject),
    warnings: listOf(reply, "warnings").map(textOf).filter((warning) => warning !== ""),
  };
}

const moneyOf = (price: unknown): string | null =>
  isObject(price) && typeof price.amount === "number" ? formatMoney(price.amount, price.currency) : null;

/** The preview row's price: the product's own, else the first variant's, else "—". */
export function previewPriceText(product: JsonObject): string {
  const [firstVariant] = listOf(product, "variants");
  return moneyOf(product.price) ?? (isObject(firstVariant) ? moneyOf(firstVariant.price) : null) ?? "—";
}

export interface ImportResult {
  message: string;
  created: number;
  failed: number;
  errors: string[];
}

export function importResultOf(reply: unknown): ImportResult {
  const result = isObject(reply) ? reply : {};
  const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return { message: textOf(result.message), created: count(result.created), failed: count(result.failed), errors: listOf(result, "errors").map(textOf).filter(Boolean) };
}

/** The most of one text a preview row draws: more than its lines show in the widest window. */
export const SHOWN_CHARACTERS = 500;

/**
 * `text` cut to what a preview row can show (a cell of a file may hold megabytes, which the
 * browser would lay out whole to show one line of it); a pair of UTF-16 halves is never split.
 */
export function shownText(text: string, limit = SHOWN_CHARACTERS): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

/** "12.5 KB" for a file size in bytes. */
export const kilobytes = (size: number): string => `${(size / 1024).toFixed(1)} KB`;
