// The demo shops' catalogue, as the fake site service holds it: the products the demo's
// orders sell, with options, variants and prices (US dollars, in cents; one region in
// yuan), categories, a collection, two warehouses with stock (the tea cups nearly sold
// out, as the demo's notification says) and a spring promotion. Fixed values and dates.

import type { FakeSiteState, Json } from "../../web/tests/fakes/site/state";

const price = (id: string, amount: number, currency_code = "usd", region_id?: string): Json => ({
  id,
  amount,
  currency_code,
  ...(region_id ? { rules: { region_id } } : {}),
});

interface ProductSpec {
  id: string;
  title: string;
  subtitle: string;
  handle: string;
  description: string;
  status: string;
  option: string;
  /** [variant id, option value, SKU, price in cents] */
  variants: Array<[id: string, value: string, sku: string, cents: number]>;
  categories: string[];
  collection: string | null;
  day: string;
}

const PRODUCT_SPECS: ProductSpec[] = [
  {
    id: "prod_gift_box",
    title: "春日茶礼盒",
    subtitle: "明前龙井 · 正山小种 · 白瓷杯",
    handle: "spring-gift-box",
    description: "三款当季好茶配一只白瓷品茗杯，附手写贺卡。",
    status: "published",
    option: "规格",
    variants: [["var_gift_std", "标准装", "GIFT-STD", 3900], ["var_gift_lux", "尊享装", "GIFT-LUX", 6800]],
    categories: ["pcat_tea", "pcat_gift"],
    collection: "pcol_spring",
    day: "2026-02-20T08:00:00.000Z",
  },
  {
    id: "prod_lapsang",
    title: "正山小种",
    subtitle: "武夷山桐木关",
    handle: "lapsang-souchong",
    description: "松烟香与桂圆甜，适合日常冲泡。",
    status: "published",
    option: "重量",
    variants: [["var_lapsang_100", "100g", "LS-100", 990], ["var_lapsang_250", "250g", "LS-250", 2200]],
    categories: ["pcat_tea", "pcat_black"],
    collection: "pcol_spring",
    day: "2026-01-10T08:00:00.000Z",
  },
  {
    id: "prod_puer",
    title: "云南古树普洱",
    subtitle: "勐海 2019 年春料",
    handle: "pu-erh-cake",
    description: "357 克茶饼，越陈越香。",
    status: "published",
    option: "规格",
    variants: [["var_puer_cake", "357g 饼", "PE-357", 4800]],
    categories: ["pcat_tea"],
    collection: null,
    day: "2025-12-01T08:00:00.000Z",
  },
  {
    id: "prod_cups",
    title: "白瓷品茗杯",
    subtitle: "景德镇手作",
    handle: "porcelain-cups",
    description: "薄胎白瓷，容量 60 毫升。",
    status: "published",
    option: "套装",
    variants: [["var_cups_6", "六只装", "CUP-6", 2900]],
    categories: ["pcat_ware"],
    collection: null,
    day: "2025-11-15T08:00:00.000Z",
  },
  {
    id: "prod_tray",
    title: "竹制茶盘",
    subtitle: "安吉楠竹",
    handle: "bamboo-tray",
    description: "带储水层的竹制茶盘。",
    status: "draft",
    option: "尺寸",
    variants: [["var_tray_l", "大号", "TRAY-L", 2600], ["var_tray_m", "中号", "TRAY-M", 1900]],
    categories: ["pcat_ware"],
    collection: null,
    day: "2026-03-01T08:00:00.000Z",
  },
];

function productOf(spec: ProductSpec): Json {
  return {
    id: spec.id,
    title: spec.title,
    subtitle: spec.subtitle,
    handle: spec.handle,
    description: spec.description,
    status: spec.status,
    thumbnail: null,
    images: [],
    options: [{ id: `opt_${spec.id}`, title: spec.option, values: spec.variants.map(([id, value]) => ({ id: `ov_${id}`, value })) }],
    variants: spec.variants.map(([id, value, sku, cents], i) => ({
      id,
      title: value,
      sku,
      manage_inventory: true,
      options: { [spec.option]: value },
      // The first variant also has a price for the mainland region, in yuan.
      prices: [price(`pr_${id}`, cents), ...(i === 0 ? [price(`pr_${id}_cny`, Math.round((cents * 7) / 100) * 100, "cny", "reg_cn")] : [])],
    })),
    category_ids: spec.categories,
    collection_id: spec.collection,
    created_at: spec.day,
  };
}

// [SKU, title, [location, stocked, reserved][]]
const STOCK: Array<[sku: string, title: string, levels: Array<[string, number, number]>]> = [
  ["GIFT-STD", "春日茶礼盒 标准装", [["sloc_hz", 80, 6]]],
  ["GIFT-LUX", "春日茶礼盒 尊享装", [["sloc_hz", 24, 2]]],
  ["LS-100", "正山小种 100g", [["sloc_hz", 150, 4], ["sloc_la", 40, 0]]],
  ["LS-250", "正山小种 250g", [["sloc_hz", 60, 3]]],
  ["PE-357", "云南古树普洱 357g 饼", [["sloc_la", 18, 2]]],
  ["CUP-6", "白瓷品茗杯 六只装", [["sloc_hz", 3, 0]]],
  ["TRAY-L", "竹制茶盘 大号", [["sloc_hz", 12, 1]]],
];

/** The catalogue slices the demo lays over the fake site service's seeds. */
export function demoCatalogueState(): Partial<FakeSiteState> {
  return {
    regions: [
      { id: "reg_us", name: "北美", currency_code: "usd", countries: [{ iso_2: "us", display_name: "United States" }, { iso_2: "ca", display_name: "Canada" }] },
      { id: "reg_cn", name: "中国大陆", currency_code: "cny", countries: [{ iso_2: "cn", display_name: "China" }] },
    ],
    commerceStores: [{ id: "store_xinghe", supported_currencies: [{ currency_code: "usd" }, { currency_code: "cny" }] }],
    productCategories: [
      { id: "pcat_tea", name: "茶叶", handle: "tea", parent_category_id: null, is_active: true, is_internal: false, product_count: 3 },
      { id: "pcat_black", name: "红茶", handle: "black-tea", parent_category_id: "pcat_tea", is_active: true, is_internal: false, product_count: 1 },
      { id: "pcat_gift", name: "礼盒", handle: "gift", parent_category_id: null, is_active: true, is_internal: false, product_count: 1 },
      { id: "pcat_ware", name: "茶具", handle: "tea-ware", parent_category_id: null, is_active: true, is_internal: false, product_count: 2 },
    ],
    collections: [{ id: "pcol_spring", title: "春季新品", handle: "spring" }],
    products: PRODUCT_SPECS.map(productOf),
    stockLocations: [
      { id: "sloc_hz", name: "杭州仓" },
      { id: "sloc_la", name: "洛杉矶海外仓" },
    ],
    inventoryItems: STOCK.map(([sku, title, levels]) => ({
      id: `iitem_${sku.toLowerCase()}`,
      sku,
      title,
      location_levels: levels.map(([location_id, stocked_quantity, reserved_quantity]) => ({ location_id, stocked_quantity, reserved_quantity })),
    })),
    campaigns: [
      { id: "camp_spring", name: "春茶节", campaign_identifier: "spring-tea", starts_at: "2026-03-01T00:00:00.000Z", ends_at: "2026-04-30T23:59:59.999Z", budget: { type: "usage", limit: 500, used: 42 } },
    ],
    promotions: [
      { id: "promo_spring", code: "SPRING15", type: "standard", status: "active", campaign_id: "camp_spring", application_method: { type: "percentage", value: 15, target_type: "order" } },
    ],
  };
}
