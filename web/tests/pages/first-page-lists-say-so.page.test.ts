// Lists the site service answers only their first page of never read as whole: under 55 inventory
// items the 库存 table shows its 50 rows and says "显示前 50 个，共 55 个"; under 25 campaigns the
// 营销活动 table says "显示前 20 个，共 25 个".

import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import type { Json } from "../fakes/site/state";
import { newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

async function enter(page: Page, section: string) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

it("55 inventory items: the 50 shown are said to be the first of 55", async () => {
  const state = demoSiteState();
  const items = state.inventoryItems as Json[];
  const extra = Array.from({ length: 55 - items.length }, (_, i) => ({ id: `iitem_x${i + 1}`, sku: `X-${i + 1}`, title: `加购库存 ${i + 1}`, location_levels: [] }));
  await siteService().seed({ ...state, inventoryItems: [...items, ...extra] });
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await enter(page, "inventory");
  await page.getByTestId("inventory-row").first().waitFor();
  const rows = await page.getByTestId("inventory-row").count();
  await screenshot(page, "inventory-55");
  expect({ rows, note: await page.getByTestId("inventory-shown-of-all").textContent() }).toEqual({ rows: 50, note: "显示前 50 个，共 55 个" });
});

it("25 campaigns: the 20 shown are said to be the first of 25", async () => {
  const state = demoSiteState();
  const campaigns = state.campaigns as Json[];
  const extra = Array.from({ length: 25 - campaigns.length }, (_, i) => ({ ...structuredClone(campaigns[0]), id: `camp_x${i + 1}`, name: `加场活动 ${i + 1}`, campaign_identifier: `extra-${i + 1}` }));
  await siteService().seed({ ...state, campaigns: [...campaigns, ...extra] });
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await enter(page, "promotions");
  await page.getByRole("tab", { name: "营销活动" }).click();
  await page.getByTestId("campaign-row").first().waitFor();
  const rows = await page.getByTestId("campaign-row").count();
  await screenshot(page, "campaigns-25");
  expect({ rows, note: await page.getByTestId("campaigns-shown-of-all").textContent() }).toEqual({ rows: 20, note: "显示前 20 个，共 25 个" });
});
