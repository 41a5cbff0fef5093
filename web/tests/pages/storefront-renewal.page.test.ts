// Every storefront list in the application when the session's token is renewed and the
// list's load under the new token fails: the list stays as it was shown, the failure shows
// on a line beside it, and 重新加载 brings the list back without the line.

import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { STATUS_TABS } from "../../src/features/sites/orders/order-model";
import { orderFixture, siteFixture } from "../fakes/site/fixtures";
import { regionFixture } from "../fakes/site/routes/catalogue";
import { standardShippingMethod } from "../fakes/site/routes/checkout";
import { extensionFixture } from "../fakes/site/routes/extensions";
import { deskOrderFixture } from "../fakes/site/routes/orders";
import type { FakeSiteState } from "../fakes/site/state";
import { core, focusWindow, openSignedIn, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";

const browser = usePageBrowser();
const keepContext = closeContextAfterEach();
const C = "/api/admin/commerce";
const SITE = "site_1";

interface ListScreen {
  name: string;
  seed: Partial<FakeSiteState>;
  /** From the dashboard to the screen. */
  reach(page: Page): Promise<unknown>;
  /** The list's load, which fails under the new token. */
  path: string;
  /** Requests of `path` a new token sends (the order list's tab counts share its path). */
  loadsOfPath?: number;
  /** A row of the list as shown before. */
  shown(page: Page): Locator;
}

const inSite = (key: string) => async (page: Page) => {
  await page.getByTestId("site-manage-btn").first().click();
  await page.getByTestId("site-overview").waitFor();
  if (key !== "overview") await page.locator(`[data-workspace="${key}"]`).first().click();
};

const screens: ListScreen[] = [
  { name: "多站总览", seed: {}, reach: async () => undefined, path: "/api/admin/stores", shown: (page) => page.getByTestId("site-card").filter({ hasText: "品牌站 2" }) },
  {
    name: "站点管理",
    seed: {},
    reach: async (page) => {
      await page.getByTestId("rail-sites").click();
      await page.getByTestId("page-sites").waitFor();
    },
    path: "/api/admin/stores",
    shown: (page) => page.getByTestId("site-card").filter({ hasText: "品牌站 2" }),
  },
  { name: "概览", seed: { orders: [orderFixture(1, SITE)] }, reach: inSite("overview"), path: `${C}/orders`, shown: (page) => page.getByText("#1001 · buyer1@example.test") },
  {
    name: "订单",
    seed: { orders: [deskOrderFixture(1, SITE)] },
    reach: inSite("orders"),
    path: `${C}/orders`,
    loadsOfPath: 1 + STATUS_TABS.length,
    shown: (page) => page.getByText("ORD-000001"),
  },
  { name: "商品", seed: { products: [{ id: "prod_1", title: "铸铁露营锅", status: "published" }] }, reach: inSite("products"), path: `${C}/products`, shown: (page) => page.getByTestId("product-row").filter({ hasText: "铸铁露营锅" }) },
  {
    name: "分类",
    seed: { productCategories: [{ id: "pcat_1", name: "露营厨具", handle: "camp-kitchen", parent_category_id: null }] },
    reach: inSite("categories"),
    path: `${C}/product-categories`,
    shown: (page) => page.getByTestId("category-row").filter({ hasText: "露营厨具" }),
  },
  { name: "系列", seed: { collections: [{ id: "pcol_1", title: "春季系列", handle: "spring" }] }, reach: inSite("collections"), path: `${C}/collections`, shown: (page) => page.getByRole("row").filter({ hasText: "春季系列" }) },
  {
    name: "库存",
    seed: { inventoryItems: [{ id: "iitem_1", sku: "SKU-PAN", title: "露营锅库存", location_levels: [] }], stockLocations: [{ id: "sloc_1", name: "主仓" }] },
    reach: inSite("inventory"),
    path: `${C}/inventory-items`,
    shown: (page) => page.getByTestId("inventory-row").filter({ hasText: "SKU-PAN" }),
  },
  { name: "配送", seed: { shippingMethods: { [SITE]: [standardShippingMethod(SITE)] } }, reach: inSite("shipping"), path: "/api/admin/stores/:id/shipping-methods", shown: (page) => page.getByRole("row").filter({ hasText: "标准配送" }) },
  { name: "支付", seed: { regions: [regionFixture("reg_1", "North America", "usd")] }, reach: inSite("payments"), path: `${C}/payments/payment-providers`, shown: (page) => page.getByTestId("provider-pp_system_default") },
  {
    name: "促销",
    seed: { regions: [regionFixture("reg_1", "North America", "usd")], promotions: [{ id: "promo_1", code: "SPRING10", type: "standard", status: "active" }] },
    reach: inSite("promotions"),
    path: `${C}/promotions`,
    shown: (page) => page.getByTestId("promotion-row").filter({ hasText: "SPRING10" }),
  },
  {
    name: "页面编辑器",
    seed: { pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks: [{ blockType: "hero" }, { blockType: "reviews" }] }] },
    reach: inSite("editor"),
    path: "/api/admin/pages",
    shown: (page) => page.getByRole("region", { name: "画布" }).getByTestId("canvas-block-reviews"),
  },
  {
    name: "设置 · 扩展设置",
    seed: { extensionSettings: { [SITE]: [{ id: "ext_seo", displayName: "SEO 助手", status: "active" }] } },
    reach: async (page) => {
      await inSite("settings")(page);
      await page.getByRole("tab", { name: "扩展设置" }).click();
    },
    path: "/api/admin/stores/:id/extensions",
    shown: (page) => page.getByTestId("extension-console-row-ext_seo"),
  },
  { name: "模板/插件市场", seed: { extensionCatalogue: [extensionFixture(1)] }, reach: inSite("marketplace"), path: "/api/admin/extensions", shown: (page) => page.getByTestId("marketplace-row-ext_1") },
];

describe.each(screens)("$name under a renewed token", (screen) => {
  it("keeps the list it showed beside the failed load, and 重新加载 brings it back", async () => {
    // A session with four minutes left is renewed by every keep-alive (one on window focus).
    await core.config({ tokenTtlSeconds: 240 });
    await siteService().seed({ sites: [siteFixture(1), siteFixture(2)], ...screen.seed });
    const { context, page } = await openSignedIn(browser());
    keepContext(context);
    await screen.reach(page);
    await screen.shown(page).waitFor();

    await siteService().fail({ method: "GET", path: screen.path, status: 500, body: { error: "db down" }, times: screen.loadsOfPath ?? 1 });
    await focusWindow(page);
    const failure = page.getByTestId("load-failure").filter({ hasText: "db down" });
    await failure.waitFor();
    expect(await screen.shown(page).isVisible()).toBe(true);
    await screenshot(page, `renewal-failed-${screen.path.split("/").at(-1)}`);

    const asked = (await siteService().requests({ method: "GET", path: screen.path })).length;
    await failure.getByRole("button", { name: "重新加载" }).click();
    await failure.waitFor({ state: "detached" });
    // The line goes as the new load starts, which may be before its request reaches the service.
    await expect.poll(async () => (await siteService().requests({ method: "GET", path: screen.path })).length).toBeGreaterThan(asked);
    await screen.shown(page).waitFor();
    expect(await page.getByTestId("load-failure").count()).toBe(0);
  });
});

describe("页面编辑器 under a renewed token whose page list fails", () => {
  it("saves the blocks its canvas shows, to the page it shows", async () => {
    await core.config({ tokenTtlSeconds: 240 });
    await siteService().seed({ sites: [siteFixture(1)], pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks: [{ blockType: "hero" }, { blockType: "reviews" }] }] });
    const { context, page } = await openSignedIn(browser());
    keepContext(context);
    await inSite("editor")(page);
    const canvas = page.getByRole("region", { name: "画布" });
    await canvas.getByTestId("canvas-block-reviews").waitFor();

    await siteService().fail({ method: "GET", path: "/api/admin/pages", status: 500, body: { error: "db down" }, times: 1 });
    await focusWindow(page);
    await page.getByTestId("load-failure").filter({ hasText: "db down" }).waitFor();
    await canvas.getByTestId("canvas-block-hero").getByRole("button", { name: "删除" }).click();
    await page.getByTestId("editor-save-draft-btn").click();
    await page.getByTestId("editor-save-success").waitFor();
    const saves = await siteService().requests({ method: "PATCH", path: "/api/admin/pages/:id" });
    expect(saves.map((r) => r.path)).toContain("/api/admin/pages/page_1");
    expect((saves.at(-1)!.body as { blocks: Array<{ blockType: string }> }).blocks.map((b) => b.blockType)).toEqual(["reviews"]);
  });
});
