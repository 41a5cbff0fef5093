// The catalogue screens in the real program (WebKitGTK) against the stand-ins, at the window's
// default size and at its smallest (900 × 560): the product list, the creation wizard, a
// product's editor, the inventory, the promotions and the product import each show their
// parts; with KORVEX_SCREENSHOTS=<folder> a picture of each screen is written there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { captureScreen, signIn, has, settle } from "./webdriver.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";

const count = (css) => `return document.querySelectorAll(${JSON.stringify(css)}).length`;

function seedCatalogue(site) {
  const price = (id, amount, currency_code, rules) => ({ id, amount, currency_code, ...(rules ? { rules } : {}) });
  site.seed({
    regions: [{ id: "reg_cn", name: "中国大陆", currency_code: "cny" }],
    commerceStores: [{ id: "store_tea", supported_currencies: [{ currency_code: "usd" }, { currency_code: "cny" }] }],
    productCategories: [
      { id: "pcat_tea", name: "茶叶", handle: "tea", parent_category_id: null, is_active: true, is_internal: false, product_count: 2 },
      { id: "pcat_green", name: "绿茶", handle: "green-tea", parent_category_id: "pcat_tea", is_active: true, is_internal: false, product_count: 1 },
    ],
    collections: [{ id: "pcol_spring", title: "春季新品", handle: "spring" }],
    products: [
      {
        id: "prod_longjing",
        title: "明前龙井 250g",
        subtitle: "杭州西湖产区",
        handle: "longjing-250g",
        description: "清明前采摘的头春嫩芽，豆香浓郁。",
        status: "published",
        thumbnail: null,
        images: [],
        options: [{ id: "opt_w", title: "规格", values: [{ id: "ov_1", value: "250g" }, { id: "ov_2", value: "500g" }] }],
        variants: [
          { id: "var_250", title: "250g", sku: "LJ-250", manage_inventory: true, options: { 规格: "250g" }, prices: [price("pr_1", 3999, "usd"), price("pr_2", 26800, "cny", { region_id: "reg_cn" })] },
          { id: "var_500", title: "500g", sku: "LJ-500", manage_inventory: true, options: { 规格: "500g" }, prices: [price("pr_3", 7499, "usd")] },
        ],
        category_ids: ["pcat_tea", "pcat_green"],
        collection_id: "pcol_spring",
        created_at: "2026-03-01T08:00:00.000Z",
      },
      {
        id: "prod_puer",
        title: "云南古树普洱饼",
        status: "proposed",
        images: [],
        options: [],
        variants: [{ id: "var_puer", title: "Default variant", sku: "PE-357", options: {}, prices: [price("pr_4", 5900, "usd")] }],
        category_ids: ["pcat_tea"],
        collection_id: null,
        created_at: "2026-03-02T08:00:00.000Z",
      },
    ],
    stockLocations: [{ id: "sloc_hz", name: "杭州仓" }, { id: "sloc_sz", name: "深圳仓" }],
    inventoryItems: [
      { id: "iitem_lj250", sku: "LJ-250", title: "明前龙井 250g", location_levels: [{ location_id: "sloc_hz", stocked_quantity: 120, reserved_quantity: 8 }] },
      { id: "iitem_pe", sku: "PE-357", title: "云南古树普洱饼", location_levels: [{ location_id: "sloc_sz", stocked_quantity: 4, reserved_quantity: 6 }] },
    ],
    campaigns: [{ id: "camp_spring", name: "春茶节", campaign_identifier: "spring-tea", starts_at: "2026-04-01T00:00:00.000Z", ends_at: "2026-04-30T23:59:59.999Z", budget: { type: "usage", limit: 500, used: 42 } }],
    promotions: [
      { id: "promo_spring", code: "SPRING15", type: "standard", status: "active", campaign_id: "camp_spring", application_method: { type: "percentage", value: 15, target_type: "order" } },
      { id: "promo_gift", code: "TEAGIFT", type: "buyget", status: "inactive", campaign_id: null, application_method: { type: "percentage", value: 100, target_type: "items", buy_rules_min_quantity: 2, apply_to_quantity: 1 } },
    ],
    importCredentials: { shopify: { shop_domain: "xinghe-tea.myshopify.com", access_token: "shpat_0000demo7f3a" } },
  });
}

async function clickButton(app, label, within = "body") {
  await app.execute(`[...document.querySelector(${JSON.stringify(within)}).querySelectorAll("button")]
    .find((b) => b.textContent.trim() === ${JSON.stringify(label)}).click();`);
}

test("the catalogue screens in the real program, at the default and the smallest window", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const shots = process.env.KORVEX_SCREENSHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  const look = async (app, name) => {
    await settle(app);
    if (shots) captureScreen(join(shots, `webkit-${name}.png`));
  };
  const run = await startStandinProgram({ signIn: false });
  try {
    const { app, standins } = run;
    seedCatalogue(standins.site);
    await signIn(app, standins.user);
    await enterSite(app);

    for (const size of [null, { width: 900, height: 560 }]) {
      if (size) await app.setWindowRect(size);
      const suffix = size ? "-minimum" : "";

      await enterSection(app, "products");
      await app.waitFor(has('[data-testid="product-row"]'), { timeoutMs: 60_000 });
      assert.equal(await app.execute(count('[data-testid="product-row"]')), 2);
      assert.equal(await app.execute(`return document.querySelector('[data-testid="product-price"]').textContent`), "39.99 USD");
      await look(app, `products${suffix}`);

      await app.execute(`document.querySelector('[data-testid="new-product-btn"]').click();`);
      await app.waitFor(has('[data-testid="product-wizard"] [data-testid="variants-switch"]'), { timeoutMs: 60_000 });
      await look(app, `product-wizard${suffix}`);
      await clickButton(app, "取消", '[data-testid="product-wizard"]');

      await app.waitFor(has('[data-testid="product-row"]'), { timeoutMs: 60_000 });
      await clickButton(app, "查看详情", '[data-testid="product-row"]');
      await app.waitFor(has('[data-testid="product-detail"] [data-testid="price-reg_reg_cn"]'), { timeoutMs: 60_000 });
      const regionPrice = await app.execute(`const el = document.querySelector('[data-testid="price-reg_reg_cn"]');
        return (el.matches("input") ? el : el.querySelector("input")).value;`);
      assert.equal(regionPrice, "268");
      await look(app, `product-detail${suffix}`);
      await clickButton(app, "取消", '[data-testid="product-detail"]');

      await enterSection(app, "inventory");
      await app.waitFor(has('[data-testid="inventory-row"]'), { timeoutMs: 60_000 });
      assert.match(await app.execute(`return document.querySelectorAll('[data-testid="inventory-row"]')[1].textContent`), /缺货/);
      await look(app, `inventory${suffix}`);

      await enterSection(app, "promotions");
      await app.waitFor(has('[data-testid="promotion-row"]'), { timeoutMs: 60_000 });
      assert.match(await app.execute(`return document.querySelector('[data-testid="promotion-row"]').textContent`), /春茶节/);
      await look(app, `promotions${suffix}`);

      await enterSection(app, "import");
      await app.waitFor(has('[data-testid="product-import"]'), { timeoutMs: 60_000 });
      await app.execute(`document.querySelector('[data-testid="import-source-shopify"]').click();`);
      await app.waitFor(has('[data-testid="saved-credential-card"]'), { timeoutMs: 60_000 });
      assert.doesNotMatch(await app.execute(`return document.querySelector('[data-testid="saved-credential-card"]').textContent`), /shpat_0000/);
      await look(app, `import${suffix}`);
    }
  } finally {
    await run.close();
  }
});
