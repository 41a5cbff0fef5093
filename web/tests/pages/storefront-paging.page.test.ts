// Lists the site service answers a page at a time: every row is reachable through the page
// control, and the label names the count of all rows, never one page as the whole list. In
// Chromium against the fake site service with the demo's tea shop.

import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import type { Json } from "../fakes/site/state";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

async function enter(page: Page, section: string) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

it("55 products: 50 on the first page, the other 5 on the second, under the count of all", async () => {
  const state = demoSiteState();
  const products = state.products as Json[];
  const [first] = products;
  const extra = Array.from({ length: 55 - products.length }, (_, i) => ({ ...structuredClone(first), id: `prod_x${i + 1}`, title: `加购茶品 ${i + 1}`, handle: `extra-${i + 1}` }));
  await siteService().seed({ ...state, products: [...products, ...extra] });
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await enter(page, "products");
  await expect.poll(() => page.getByTestId("product-row").count()).toBe(50);
  expect(await page.getByTestId("products-count").textContent()).toBe("55 个商品");
  expect(await page.getByTestId("products-paging-label").textContent()).toBe("第 1 / 2 页");
  await page.getByTestId("products-paging").getByRole("button", { name: "下一页" }).click();
  await expect.poll(() => page.getByTestId("products-paging-label").textContent()).toBe("第 2 / 2 页");
  expect(await page.getByTestId("product-row").count()).toBe(5);
  await page.getByTestId("product-row").filter({ hasText: "加购茶品" }).last().waitFor();
});

it("25 promotions: 20 on the first page, the other 5 on the second", async () => {
  const state = demoSiteState();
  const promotions = state.promotions as Json[];
  const extra = Array.from({ length: 25 - promotions.length }, (_, i) => ({ ...structuredClone(promotions[0]), id: `promo_x${i + 1}`, code: `EXTRA${i + 1}` }));
  await siteService().seed({ ...state, promotions: [...promotions, ...extra] });
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await enter(page, "promotions");
  await expect.poll(() => page.getByTestId("promotion-row").count()).toBe(20);
  expect(await page.getByTestId("promotions-count").textContent()).toBe("共 25 个促销");
  await page.getByTestId("promotions-paging").getByRole("button", { name: "下一页" }).click();
  await expect.poll(() => page.getByTestId("promotions-paging-label").textContent()).toBe("第 2 / 2 页");
  expect(await page.getByTestId("promotion-row").count()).toBe(5);
});
