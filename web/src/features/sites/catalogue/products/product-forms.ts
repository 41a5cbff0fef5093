// The editors' forms and what is sent from them: the wizard's create check and
// body, the product editor's update body and the variant editor's body. Each body
// keeps the service's rules for omitted keys (absent) versus cleared ones (null).

import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import { mediaFields, type MediaEntry, type ResolvedMedia } from "../media/media-entries";
import { decimalNumber } from "../../utils/decimal-text";
import { FALLBACK_CURRENCY, type PriceColumn } from "../pricing/price-columns";
import { priceMapOf, priceRecordsOf, refusedPrice, type PriceMap } from "../pricing/price-map";
import {
  DEFAULT_OPTION_TITLE,
  DEFAULT_OPTION_VALUE,
  defaultOptions,
  defaultVariant,
  usableOptions,
  type ProductOption,
  type VariantDraft,
} from "./variant-matrix";

export type WizardStep = "details" | "organize" | "variants";

export interface ProductCreateForm {
  title: string;
  subtitle: string;
  handle: string;
  description: string;
  enableVariants: boolean;
  options: ProductOption[];
  variants: VariantDraft[];
  categoryIds: string[];
  collectionId: string;
  media: MediaEntry[];
}

export const emptyCreateForm = (): ProductCreateForm => ({
  title: "",
  subtitle: "",
  handle: "",
  description: "",
  enableVariants: false,
  options: defaultOptions(),
  variants: [defaultVariant()],
  categoryIds: [],
  collectionId: "",
  media: [],
});

export interface CreateCheckFailure {
  message: string;
  step: WizardStep;
}

/** A price text that counts for the create check: a number that is not negative. */
const isUsablePrice = (text: string | undefined): boolean => {
  if (text === undefined || text.trim() === "") return false;
  const value = decimalNumber(text);
  return value !== null && value >= 0;
};

/**
 * Why prices typed for variants cannot be sent: "变体「<title>」的价格：<why>" for the first variant
 * with a price text its field refuses ("abc": 请输入数字, "19.999": 最多两位小数, 金额过大); "" when
 * every one is a price or empty.
 */
export function unreadablePriceError(variants: ReadonlyArray<{ title: string; prices: PriceMap }>): string {
  for (const variant of variants) {
    const refusal = refusedPrice(variant.prices);
    if (refusal !== null) return `变体「${variant.title}」的价格：${refusal}`;
  }
  return "";
}

/** The first reason the form cannot be saved, or null. `currencies` are the store's. */
export function checkCreateForm(form: ProductCreateForm, currencies: string[]): CreateCheckFailure | null {
  if (form.title.trim() === "") return { message: "请填写商品名称", step: "details" };
  const unreadable = unreadablePriceError(variantsToCreate(form));
  if (unreadable) return { message: unreadable, step: "variants" };
  const enabled = form.variants.filter((variant) => variant.should_create);
  if (enabled.length === 0) return { message: "请至少启用一个变体", step: "variants" };
  const codes = currencies.length > 0 ? currencies : [FALLBACK_CURRENCY];
  for (const variant of enabled) {
    if (!codes.some((code) => isUsablePrice(variant.prices[code]))) {
      return { message: `请为变体「${variant.title}」填写至少一种货币价格`, step: "variants" };
    }
  }
  const skus = enabled.map((variant) => variant.sku.trim()).filter((sku) => sku !== "");
  if (new Set(skus).size !== skus.length) return { message: "SKU 不能重复", step: "variants" };
  return null;
}

const trimmedOrOmitted = (body: JsonObject, key: string, text: string) => {
  const trimmed = text.trim();
  if (trimmed !== "") body[key] = trimmed;
};
const trimmedOrNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

/** The variants the create body sends, from the mode and the drafts. */
function variantsToCreate(form: ProductCreateForm): VariantDraft[] {
  if (form.enableVariants) return form.variants.filter((variant) => variant.should_create);
  const first = form.variants[0] ?? defaultVariant();
  return first.should_create ? [first] : [];
}

export function createBody(
  form: ProductCreateForm,
  status: "draft" | "published",
  currencyMap: Record<string, string>,
  media: ResolvedMedia[],
): JsonObject {
  const body: JsonObject = { title: form.title.trim() };
  trimmedOrOmitted(body, "subtitle", form.subtitle);
  trimmedOrOmitted(body, "handle", form.handle);
  trimmedOrOmitted(body, "description", form.description);
  body.status = status;
  const { thumbnail, images } = mediaFields(media);
  if (thumbnail !== null) body.thumbnail = thumbnail;
  if (images.length > 0) body.images = images;
  body.options = form.enableVariants
    ? usableOptions(form.options).map((option) => ({ title: option.title, values: option.values }))
    : [{ title: DEFAULT_OPTION_TITLE, values: [DEFAULT_OPTION_VALUE] }];
  body.variants = variantsToCreate(form).map((variant) => {
    const sent: JsonObject = { title: variant.title || Object.values(variant.options).join(" / ") };
    trimmedOrOmitted(sent, "sku", variant.sku);
    sent.options = variant.options;
    sent.manage_inventory = variant.manage_inventory;
    sent.prices = priceRecordsOf(variant.prices, currencyMap);
    return sent;
  });
  if (form.categoryIds.length > 0) body.categories = form.categoryIds.map((id) => ({ id }));
  if (form.collectionId !== "") body.collection_id = form.collectionId;
  return body;
}

export interface EditVariantRow {
  id: string;
  title: string;
  sku: string;
  prices: PriceMap;
  manage_inventory: boolean;
}

export interface ProductEditForm {
  title: string;
  subtitle: string;
  handle: string;
  description: string;
  status: string;
  categoryIds: string[];
  collectionId: string;
  media: MediaEntry[];
  variants: EditVariantRow[];
}

export function productEditForm(product: JsonObject, columns: PriceColumn[], media: MediaEntry[]): ProductEditForm {
  return {
    title: textOf(product.title),
    subtitle: textOf(product.subtitle),
    handle: textOf(product.handle),
    description: textOf(product.description),
    status: textOf(product.status),
    categoryIds: listOf(product, "categories").filter(isObject).map((c) => textOf(c.id)).filter((id) => id !== ""),
    collectionId: isObject(product.collection) ? textOf(product.collection.id) : "",
    media,
    variants: listOf(product, "variants")
      .filter(isObject)
      .map((variant) => ({
        id: textOf(variant.id),
        title: textOf(variant.title),
        sku: textOf(variant.sku),
        prices: priceMapOf(variant.prices, columns),
        manage_inventory: variant.manage_inventory === true,
      })),
  };
}

export function updateBody(form: ProductEditForm, currencyMap: Record<string, string>, media: ResolvedMedia[]): JsonObject {
  const { thumbnail, images } = mediaFields(media);
  const body: JsonObject = { title: form.title.trim(), subtitle: trimmedOrNull(form.subtitle) };
  trimmedOrOmitted(body, "handle", form.handle);
  body.description = trimmedOrNull(form.description);
  body.status = form.status;
  body.thumbnail = thumbnail;
  body.images = images;
  body.categories = form.categoryIds.map((id) => ({ id }));
  body.collection_id = form.collectionId === "" ? null : form.collectionId;
  body.variants = form.variants.map((variant) => {
    const sent: JsonObject = { id: variant.id, title: variant.title };
    trimmedOrOmitted(sent, "sku", variant.sku);
    sent.manage_inventory = variant.manage_inventory;
    sent.prices = priceRecordsOf(variant.prices, currencyMap);
    return sent;
  });
  return body;
}

export interface VariantEditForm {
  title: string;
  sku: string;
  barcode: string;
  ean: string;
  upc: string;
  manage_inventory: boolean;
  allow_backorder: boolean;
  prices: PriceMap;
  media: MediaEntry[];
}

export function variantEditForm(variant: JsonObject, columns: PriceColumn[], media: MediaEntry[]): VariantEditForm {
  return {
    title: textOf(variant.title),
    sku: textOf(variant.sku),
    barcode: textOf(variant.barcode),
    ean: textOf(variant.ean),
    upc: textOf(variant.upc),
    manage_inventory: variant.manage_inventory === true,
    allow_backorder: variant.allow_backorder === true,
    prices: priceMapOf(variant.prices, columns),
    media,
  };
}

export function variantBody(form: VariantEditForm, currencyMap: Record<string, string>, media: ResolvedMedia[]): JsonObject {
  const { thumbnail, images } = mediaFields(media);
  return {
    title: form.title.trim(),
    sku: trimmedOrNull(form.sku),
    barcode: trimmedOrNull(form.barcode),
    ean: trimmedOrNull(form.ean),
    upc: trimmedOrNull(form.upc),
    manage_inventory: form.manage_inventory,
    allow_backorder: form.allow_backorder,
    thumbnail,
    images,
    prices: priceRecordsOf(form.prices, currencyMap),
  };
}

/** The editor's status chip. */
export function productStatusChip(status: string): { label: string; color: "success" | "default" | "warning" | "danger" } {
  switch (status) {
    case "published":
      return { label: "已发布", color: "success" };
    case "draft":
      return { label: "草稿", color: "default" };
    case "proposed":
      return { label: "待审核", color: "warning" };
    case "rejected":
      return { label: "已拒绝", color: "danger" };
    default:
      return { label: status, color: "default" };
  }
}

/** The list's price cell: the first price of the first variant, "19.99 USD", or "—". */
export function listPriceText(product: JsonObject): string {
  const [variant] = listOf(product, "variants");
  const [price] = isObject(variant) ? listOf(variant, "prices") : [];
  if (!isObject(price) || typeof price.amount !== "number" || !Number.isFinite(price.amount)) return "—";
  return `${(price.amount / 100).toFixed(2)} ${textOf(price.currency_code).toUpperCase()}`.trim();
}

/** The list's SKU cell: the first variant's SKU, or "—". */
export function listSkuText(product: JsonObject): string {
  const [variant] = listOf(product, "variants");
  const sku = isObject(variant) ? textOf(variant.sku) : "";
  return sku === "" ? "—" : sku;
}

/** The variant editor's stored price: in the locale's currency form, else "<amount> <CODE>". */
export function storedPriceText(amount: number, currency: string): string {
  try {
    return new Intl.NumberFormat(undefined, { style: "currency", currency }).format(amount / 100);
  } catch {
    return `${(amount / 100).toFixed(2)} ${currency.toUpperCase()}`;
  }
}
