// The demo company's storefront sites, as the fake site service holds them (cross-border
// shops, selling in US dollars): three sites in
// different states, a dozen orders across the order states, the tea shop's pages and its
// installed extension, and the catalogue (demo-catalogue.ts). Fixed values and dates.

import { extensionFixture } from "../../web/tests/fakes/site/routes/extensions";
import type { FakeSiteState, Json } from "../../web/tests/fakes/site/state";
import { demoCatalogueState } from "./demo-catalogue";

export const DEMO_SITES: Json[] = [
  {
    id: "site_tea",
    name: "星河茶铺",
    slug: "xinghe-tea",
    description: "精选福建与云南原产地好茶，礼盒与日常口粮茶。",
    status: "published",
    domain: "tea.xinghe.example",
    domain_status: "verified",
    system_hostname: "xinghe-tea.korvex.localhost",
    primary_url: "https://tea.xinghe.example",
    region_id: "reg_us",
  },
  {
    id: "site_ceramics",
    name: "Xinghe Ceramics",
    slug: "xinghe-ceramics",
    description: "Handmade porcelain tea ware from Jingdezhen, shipped worldwide.",
    status: "preview",
    domain: "ceramics.xinghe.example",
    domain_status: "pending_dns",
    system_hostname: "xinghe-ceramics.korvex.localhost",
    primary_url: null,
    region_id: "reg_us",
  },
  {
    id: "site_outdoor",
    name: "星河户外",
    slug: "xinghe-outdoor",
    description: "露营茶具与便携冲泡装备。",
    status: "draft",
    domain: null,
    domain_status: "unbound",
    system_hostname: "xinghe-outdoor.korvex.localhost",
    primary_url: null,
    region_id: "reg_us",
  },
];

interface OrderSpec {
  n: number;
  site: string;
  status: string;
  payment: string;
  fulfillment: string;
  items: Array<[title: string, variant: string, quantity: number, unit: number]>;
  buyer: [first: string, last: string, country: string, email: string];
  currency: string;
  day: string;
}

// One order per line; the display status of each is in the comment.
const ORDER_SPECS: OrderSpec[] = [
  { n: 1, site: "site_tea", status: "pending", payment: "not_paid", fulfillment: "not_fulfilled", items: [["春日茶礼盒", "标准装", 2, 3900]], buyer: ["Grace", "Lee", "us", "grace.lee@mail.example"], currency: "usd", day: "2026-03-14T09:12:00.000Z" }, // pending
  { n: 2, site: "site_tea", status: "pending", payment: "awaiting", fulfillment: "not_fulfilled", items: [["正山小种", "250g", 1, 2200]], buyer: ["Daniel", "Wong", "ca", "daniel.wong@mail.example"], currency: "usd", day: "2026-03-14T07:40:00.000Z" }, // pending
  { n: 3, site: "site_tea", status: "pending", payment: "captured", fulfillment: "not_fulfilled", items: [["白瓷品茗杯", "六只装", 1, 2900], ["正山小种", "100g", 2, 990]], buyer: ["Sophie", "Martin", "fr", "sophie.martin@mail.example"], currency: "usd", day: "2026-03-13T16:05:00.000Z" }, // paid
  { n: 4, site: "site_tea", status: "pending", payment: "captured", fulfillment: "partially_fulfilled", items: [["春日茶礼盒", "尊享装", 1, 6800], ["竹制茶盘", "大号", 1, 2600]], buyer: ["Kenji", "Sato", "jp", "kenji.sato@mail.example"], currency: "usd", day: "2026-03-12T11:30:00.000Z" }, // fulfilling
  { n: 5, site: "site_tea", status: "completed", payment: "captured", fulfillment: "shipped", items: [["云南古树普洱", "357g 饼", 2, 4800]], buyer: ["Anna", "Schmidt", "de", "anna.schmidt@mail.example"], currency: "usd", day: "2026-03-08T03:20:00.000Z" }, // completed
  { n: 6, site: "site_tea", status: "pending", payment: "refunded", fulfillment: "returned", items: [["白瓷品茗杯", "六只装", 1, 2900]], buyer: ["Liam", "Murphy", "ie", "liam.murphy@mail.example"], currency: "usd", day: "2026-03-06T13:45:00.000Z" }, // refunded
  { n: 7, site: "site_tea", status: "canceled", payment: "not_paid", fulfillment: "not_fulfilled", items: [["正山小种", "250g", 3, 2200]], buyer: ["Chloe", "Tan", "sg", "chloe.tan@mail.example"], currency: "usd", day: "2026-03-05T08:10:00.000Z" }, // canceled
  { n: 8, site: "site_ceramics", status: "pending", payment: "requires_action", fulfillment: "not_fulfilled", items: [["Celadon Teapot", "600 ml", 1, 8900]], buyer: ["Emma", "Clark", "us", "emma.clark@mail.example"], currency: "usd", day: "2026-03-13T21:15:00.000Z" }, // requires_action
  { n: 9, site: "site_ceramics", status: "pending", payment: "captured", fulfillment: "fulfilled", items: [["Blue-and-White Cups", "Set of 4", 2, 4500]], buyer: ["Lucas", "Meyer", "de", "lucas.meyer@mail.example"], currency: "usd", day: "2026-03-11T10:00:00.000Z" }, // fulfilling
  { n: 10, site: "site_ceramics", status: "completed", payment: "partially_refunded", fulfillment: "partially_returned", items: [["Celadon Teapot", "600 ml", 1, 8900], ["Tea Tray", "Walnut", 1, 6400]], buyer: ["Olivia", "Brown", "gb", "olivia.brown@mail.example"], currency: "usd", day: "2026-03-04T18:25:00.000Z" }, // refunded
  { n: 11, site: "site_ceramics", status: "completed", payment: "captured", fulfillment: "shipped", items: [["Blue-and-White Cups", "Set of 4", 1, 4500]], buyer: ["Noah", "Wilson", "us", "noah.wilson@mail.example"], currency: "usd", day: "2026-03-02T15:50:00.000Z" }, // completed
  { n: 12, site: "site_ceramics", status: "archived", payment: "captured", fulfillment: "shipped", items: [["Tea Tray", "Walnut", 1, 6400]], buyer: ["Mia", "Davis", "us", "mia.davis@mail.example"], currency: "usd", day: "2026-02-20T09:05:00.000Z" }, // archived
];

function orderOf(spec: OrderSpec): Json {
  const items = spec.items.map(([title, variant, quantity, unit], i) => ({
    id: `item_${spec.n}_${i + 1}`,
    title,
    variant_title: variant,
    quantity,
    unit_price: unit,
    total: unit * quantity,
  }));
  const [first, last, country, email] = spec.buyer;
  const paymentStatus = { not_paid: "not_paid", awaiting: "awaiting", requires_action: "requires_action" }[spec.payment] ?? "completed";
  return {
    id: `order_${spec.n}`,
    display_id: 1000 + spec.n,
    site_id: spec.site,
    status: spec.status,
    payment_status: spec.payment,
    fulfillment_status: spec.fulfillment,
    email,
    created_at: spec.day,
    currency_code: spec.currency,
    total: items.reduce((sum, item) => sum + item.total, 0),
    items,
    shipping_address: { first_name: first, last_name: last, country_code: country },
    payment_collections: [{ status: paymentStatus, payments: [{ id: `pay_${spec.n}` }] }],
  };
}

export const DEMO_ORDERS: Json[] = ORDER_SPECS.map(orderOf);

/** The tea shop's storefront pages, as the page editor reads and writes them. */
export const DEMO_PAGES: Json[] = [
  {
    id: "page_tea_home",
    site_id: "site_tea",
    slug: "home",
    title: "首页",
    status: "published",
    blocks: [
      { id: "b_hero", blockType: "hero", heading: "春茶上新", subheading: "明前龙井与正山小种，一口春天", cta_text: "立即选购", cta_link: "/products", bg_image: "", style: "fullwidth" },
      { id: "b_grid", blockType: "productGrid", heading: "本季精选", collection_id: "", category_id: "", limit: 8, columns: "4" },
      { id: "b_story", blockType: "brandStory", heading: "星河的故事", text: "十年来，我们走遍福建与云南的茶山，只选原产地的好茶。", bg_image: "" },
      { id: "b_reviews", blockType: "reviews", heading: "茶友评价", count: 3 },
      { id: "b_cta", blockType: "cta", heading: "新客立减 20 元", subtext: "首单满 199 元可用，限时三天", button_text: "领取优惠", button_link: "/coupons", bg_color: "#1f3a2e" },
    ],
  },
  {
    id: "page_tea_about",
    site_id: "site_tea",
    slug: "about",
    title: "关于我们",
    status: "draft",
    blocks: [{ id: "b_about", blockType: "brandStory", heading: "关于星河茶铺", text: "从一家杭州的小茶馆开始。", bg_image: "" }],
  },
];

/** The extension catalogue; the tea shop has installed the first one. */
export const DEMO_EXTENSIONS: Json[] = [
  extensionFixture(1, {
    id: "ext_seo_boost",
    name: "SEO 助手",
    slug: "seo-boost",
    description: "自动生成商品页标题、描述与站点地图",
    version: "2.1.0",
    permissions: { rbacScopes: ["pages:read", "products:read"] },
  }),
  extensionFixture(2, {
    id: "ext_buyer_reviews",
    name: "买家秀评价",
    slug: "buyer-reviews",
    description: "收集带图评价，并在商品页展示",
    version: "1.3.2",
    category: "marketing",
    icon: "Star",
    permissions: { rbacScopes: ["orders:read"] },
    compatibility: { targets: ["storefront", "admin"] },
  }),
  extensionFixture(3, {
    id: "ext_live_chat",
    name: "在线客服",
    slug: "live-chat",
    description: "店铺右下角的即时客服窗口，接入钉钉客服群",
    publisher: "星河合作伙伴",
    version: "0.9.4",
    category: "support",
    icon: "ChatCircle",
  }),
];

const INSTALLED_AT = "2026-02-18T10:00:00.000Z";

/** The installed extension as the site settings' extension tab reads it: its own settings form. */
const SEO_SETTINGS = {
  id: "ext_seo_boost",
  displayName: "SEO 助手",
  version: "2.1.0",
  status: "active",
  scope: "site",
  defaultLocale: "zh-CN",
  publisher: "KorVEX Labs",
  category: "seo",
  installed_at: INSTALLED_AT,
  enabled_at: INSTALLED_AT,
  settingsSchema: {
    type: "object",
    properties: {
      titleSuffix: { type: "string", title: "标题后缀", i18n: { title: { "en-US": "Title suffix" } } },
      sitemap: { type: "boolean", title: "生成站点地图", i18n: { title: { "en-US": "Generate sitemap" } } },
      descriptionLength: { type: "integer", title: "描述长度上限", i18n: { title: { "en-US": "Description length" } } },
    },
  },
  values: { settings: { titleSuffix: " | 星河茶铺", sitemap: true, descriptionLength: 160 } },
};

/** The state slices the demo lays over the fake site service's seeds. */
export function demoSiteState(): Partial<FakeSiteState> {
  return {
    ...demoCatalogueState(),
    sites: DEMO_SITES.map((site) => ({ ...site })),
    orders: DEMO_ORDERS.map((order) => structuredClone(order)),
    pages: DEMO_PAGES.map((page) => structuredClone(page)),
    extensionCatalogue: DEMO_EXTENSIONS.map((extension) => structuredClone(extension)),
    extensionSettings: { site_tea: [structuredClone(SEO_SETTINGS)] },
    extensionInstalls: {
      site_tea: {
        ext_seo_boost: { install_status: "active", installed_at: INSTALLED_AT, enabled_at: INSTALLED_AT, disabled_at: null, last_error: null },
      },
    },
  };
}
