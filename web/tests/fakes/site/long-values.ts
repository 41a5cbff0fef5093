// The demo's storefront with every text a merchant or a buyer types made very long: names,
// titles, codes, handles, SKUs, e-mail addresses and descriptions of a few hundred characters
// with no place to break a line in their added part (no blank, no hyphen): the worst case for
// a table or a row. Ids,
// statuses, amounts and dates stay as they are, so every screen shows what it shows with the
// demo's data. Deterministic: the same state on every call.

import type { FakeSiteState, Json } from "./state";

/** The text `value` grows to: itself, then a filler without blanks up to `length` characters. */
export function longText(value: string, length = 300): string {
  const filler = "LONGVALUE";
  let text = value;
  while (text.length < length) text += filler;
  return text.slice(0, Math.max(length, value.length));
}

const lengthen = (record: Json, keys: readonly string[], length?: number): Json => {
  const out: Json = { ...record };
  for (const key of keys) if (typeof out[key] === "string" && out[key] !== "") out[key] = longText(out[key] as string, length);
  return out;
};

const each = (list: unknown, map: (record: Json) => Json): Json[] => ((list as Json[] | undefined) ?? []).map(map);

/** The state with its typed texts made long; `state` itself is left as it was. */
export function withLongValues(state: Partial<FakeSiteState>): Partial<FakeSiteState> {
  const s = structuredClone(state) as Record<string, unknown>;
  const out: Record<string, unknown> = { ...s };
  out.sites = each(s.sites, (site) => lengthen(site, ["name", "domain", "system_hostname", "description"]));
  out.orders = each(s.orders, (order) => ({
    ...lengthen(order, ["email"]),
    items: each(order.items, (item) => lengthen(item, ["title", "variant_title"])),
    shipping_address: order.shipping_address ? lengthen(order.shipping_address as Json, ["first_name", "last_name"]) : order.shipping_address,
  }));
  // Option values are named in the options and again in each variant's options.
  const optionValue = (value: unknown) => (typeof value === "string" && value !== "" ? longText(value) : value);
  out.products = each(s.products, (product) => ({
    ...lengthen(product, ["title", "subtitle", "handle", "description"]),
    options: each(product.options, (option) => ({ ...option, values: each(option.values, (value) => ({ ...value, value: optionValue(value.value) })) })),
    variants: each(product.variants, (variant) => ({
      ...lengthen(variant, ["title", "sku"]),
      options: Object.fromEntries(Object.entries((variant.options as Json | undefined) ?? {}).map(([title, value]) => [title, optionValue(value)])),
    })),
  }));
  out.productCategories = each(s.productCategories, (category) => lengthen(category, ["name", "handle", "description"]));
  out.collections = each(s.collections, (collection) => lengthen(collection, ["title", "handle"], 360));
  out.regions = each(s.regions, (region) => lengthen(region, ["name"]));
  out.stockLocations = each(s.stockLocations, (location) => lengthen(location, ["name"]));
  out.inventoryItems = each(s.inventoryItems, (item) => lengthen(item, ["sku", "title"]));
  out.campaigns = each(s.campaigns, (campaign) => lengthen(campaign, ["name", "campaign_identifier"]));
  out.promotions = each(s.promotions, (promotion) => lengthen(promotion, ["code"]));
  out.pages = each(s.pages, (page) => lengthen(page, ["title", "slug"]));
  out.extensionCatalogue = each(s.extensionCatalogue, (extension) => lengthen(extension, ["name", "description", "publisher"]));
  if (s.extensionSettings) {
    out.extensionSettings = Object.fromEntries(
      Object.entries(s.extensionSettings as Record<string, Json[]>).map(([site, entries]) => [site, entries.map((entry) => lengthen(entry, ["displayName", "publisher"]))]),
    );
  }
  out.stories = each(s.stories, (story) => lengthen(story, ["title", "slug", "summary", "category_key", "volume_key"], 250));
  if (s.shippingMethods) {
    out.shippingMethods = Object.fromEntries(
      Object.entries(s.shippingMethods as Record<string, Json[]>).map(([site, methods]) => [site, methods.map((method) => lengthen(method, ["name"]))]),
    );
  }
  // Slices the state did not have stay absent, so the fake's own seeds apply.
  for (const key of Object.keys(out)) if (!(key in s)) delete out[key];
  return out as Partial<FakeSiteState>;
}
