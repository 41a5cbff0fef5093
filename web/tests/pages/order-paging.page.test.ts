// The order desk pages by 20 under "第 n / m 页": a move never leaves the user on a page without
// rows. In Chromium against the fake site service with the demo's tea shop.

import { expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";
import type { Json } from "../fakes/site/state";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

/** The demo with the tea shop's orders made `count` (copies of its first order, newest first). */
function withTeaOrders(count: number) {
  const state = demoSiteState();
  const all = state.orders as Json[];
  const first = all.find((o) => o.site_id === "site_tea")!;
  const tea = Array.from({ length: count }, (_, i) => ({
    ...structuredClone(first),
    id: `order_t${i + 1}`,
    display_id: 2000 + i + 1,
    created_at: new Date(Date.UTC(2026, 2, 1) + (count - i) * 3_600_000).toISOString(),
  }));
  return { ...state, orders: [...all.filter((o) => o.site_id !== "site_tea"), ...tea] };
}

it("a move to a page that has emptied goes back to the last page with rows", async () => {
  await siteService().seed(withTeaOrders(21));
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="orders"]').click();
  await expect.poll(() => page.getByTestId("orders-page-label").textContent()).toBe("第 1 / 2 页");

  // One order goes before the user moves on: page 2 answers empty, with a count of 20.
  await siteService().seed({ orders: withTeaOrders(20).orders });
  await siteService().clearLog();
  await page.getByRole("button", { name: "下一页" }).click();
  await expect.poll(async () => (await siteService().requests({ method: "GET", path: "/api/admin/commerce/orders", query: { offset: "20" } })).length).toBe(1);
  // The desk goes back to the first page, whose rows are the 20 left; one page needs no control.
  await expect.poll(async () => (await siteService().requests({ method: "GET", path: "/api/admin/commerce/orders", query: { offset: "0", limit: "20" } })).length).toBeGreaterThan(0);
  await expect.poll(() => page.getByTestId("order-row").count()).toBe(20);
  await expect.poll(() => page.getByTestId("orders-paging").count()).toBe(0);
  expect(await page.getByText("暂无订单").count()).toBe(0);
});
