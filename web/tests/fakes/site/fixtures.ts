// Deterministic records for tests and the demo: sites, orders, templates and region options.

import type { Json } from "./state";

export function siteFixture(n: number, overrides: Json = {}): Json {
  return {
    id: `site_${n}`,
    name: `品牌站 ${n}`,
    slug: `brand-${n}`,
    description: null,
    status: "published",
    domain: null,
    domain_status: "unbound",
    system_hostname: `brand-${n}.korvex.localhost`,
    primary_url: null,
    region_id: `reg_${n}`,
    ...overrides,
  };
}

export function orderFixture(n: number, siteId: string, overrides: Json = {}): Json {
  return {
    id: `order_${n}`,
    display_id: 1000 + n,
    site_id: siteId,
    status: "pending",
    total: 1000 * n,
    currency_code: "usd",
    email: `buyer${n}@example.test`,
    created_at: `2025-03-0${((n - 1) % 9) + 1}T08:30:00.000Z`,
    ...overrides,
  };
}

/** Templates of the "home" category: the three curated ones and one plain template. */
export function templateFixtures(): Json[] {
  return [
    {
      id: "tpl_kestrow",
      name: "砚川 Kestrow",
      description: "户外铸铁锅具与露营餐桌的品牌模板",
      category: "home",
      theme_compatibility: ["outdoor", "modern"],
      blocks: [],
    },
    {
      id: "tpl_solvane",
      name: "Solvane",
      description: "纯净美妆与护肤品牌模板",
      category: "home",
      theme_compatibility: ["beauty"],
      blocks: [],
    },
    {
      id: "tpl_pyxo",
      name: "Pyxo",
      description: "数码与消费电子品牌模板",
      category: "home",
      theme_compatibility: [],
      blocks: [],
    },
    { id: "tpl_plain", name: "Plain Start", description: "极简空白模板", category: "home", blocks: [] },
  ];
}

export function regionOptionsFixture(): { countries: Json[]; currencies: Json[] } {
  return {
    countries: [
      { iso_2: "us", display_name: "美国" },
      { iso_2: "cn", display_name: "中国" },
      { iso_2: "gb", display_name: "英国" },
      { iso_2: "de", display_name: "德国" },
      { iso_2: "jp", display_name: "日本" },
    ],
    currencies: [
      { code: "usd", name: "美元" },
      { code: "cny", name: "人民币" },
      { code: "eur", name: "欧元" },
      { code: "gbp", name: "英镑" },
      { code: "jpy", name: "日元" },
    ],
  };
}

/** The finished job a build answers with unless a test scripts other answers. */
export function finishedBuildJob(jobId: string, siteId: string, slug: string): Json {
  return {
    jobId,
    status: "completed",
    siteId,
    slug,
    styleProfile: {
      positioning: "面向户外爱好者的耐用厨具品牌",
      palette: [
        { role: "primary", hex: "#2f5d50" },
        { role: "accent", hex: "#d98e04" },
        { role: "neutral", hex: "#f4f1ea" },
      ],
      toneOfVoice: ["沉稳", "专业"],
      density: "适中",
      typography: { heading: "Noto Serif SC", body: "Noto Sans SC" },
      imageryStyle: "自然光户外场景",
    },
    pageSlugs: ["home", "about", "faq"],
    importResult: { created: 2, failed: 0 },
    warnings: [],
  };
}
