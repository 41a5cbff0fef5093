// The order desk in the application against the fake site service: one order taken
// through its whole life, and a return requested and received.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { deskOrderFixture } from "../fakes/site/routes/orders";
import { openSignedIn, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";

const browser = usePageBrowser();
const keepContext = closeContextAfterEach();
const SITE = "site_1";

async function openOrders(): Promise<Page> {
  const { context, page } = await openSignedIn(browser());
  keepContext(context);
  await page.getByTestId("site-manage-btn").first().click();
  await page.locator('[data-workspace="orders"]').first().click();
  await page.getByTestId("orders-page").waitFor();
  return page;
}

const timelineAt = (page: Page, position: number) => page.locator(`[data-testid="order-timeline"][data-position="${position}"]`).waitFor();

describe("order desk", () => {
  it("takes the payment, ships, completes and refunds an order", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      orders: [deskOrderFixture(42, SITE), deskOrderFixture(43, SITE, { email: "abc", shipping_address: null, payment_status: "captured" })],
    });
    const page = await openOrders();
    await page.getByText("ORD-000042").click();
    const panel = page.getByTestId("order-detail");
    await timelineAt(page, 0);
    await screenshot(page, "orders-detail-pending");

    await panel.getByTestId("order-action-capture").click();
    await timelineAt(page, 1);

    await panel.getByTestId("order-action-fulfill").click();
    const fulfil = page.getByRole("dialog");
    await fulfil.getByLabel("物流单号（可选）").fill("SF1234567890");
    await fulfil.getByLabel("承运商（可选）").fill("顺丰速运");
    await screenshot(page, "orders-fulfil-dialog");
    await fulfil.getByRole("button", { name: "确认发货" }).click();
    await fulfil.waitFor({ state: "detached" });
    await timelineAt(page, 2);

    await panel.getByTestId("order-action-complete").click();
    await timelineAt(page, 3);

    await panel.getByTestId("order-action-refund").click();
    const refund = page.getByRole("dialog");
    await refund.getByLabel("退款金额").fill("5.5");
    await refund.getByRole("button", { name: "确认退款" }).click();
    await refund.waitFor({ state: "detached" });
    await panel.getByText("已退款").waitFor();

    const posts = (await siteService().requests()).filter((r) => r.method === "POST").map((r) => [r.path, r.body]);
    expect(posts).toEqual([
      ["/api/admin/commerce/payments/pay_42/capture", {}],
      ["/api/admin/commerce/orders/order_42/fulfillments", { items: [{ id: "item_42_a", quantity: 2 }, { id: "item_42_b", quantity: 1 }], tracking_number: "SF1234567890", carrier: "顺丰速运" }],
      ["/api/admin/commerce/orders/order_42/complete", null],
      ["/api/admin/commerce/payments/pay_42/refund", { amount: 550 }],
    ]);
    await page.getByText("ORD-000043").click();
    await page.locator('[data-testid="order-detail"][data-order-id="order_43"]').waitFor();
    expect(await page.getByTestId("order-destination").textContent()).toBe("—");
    await page.getByText("prf_22ci").first().waitFor();
    await screenshot(page, "orders-list-and-detail");
  });

  it("requests a return and receives it", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      orders: [deskOrderFixture(8, SITE, { payment_status: "captured", fulfillment_status: "fulfilled", payment_collections: [{ status: "completed", payments: [{ id: "pay_8" }] }] })],
    });
    const page = await openOrders();
    await page.getByText("ORD-000008").click();
    await page.getByTestId("order-action-return").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("checkbox").first().check();
    await dialog.getByRole("button", { name: /退货原因/ }).click();
    await page.locator('[role="option"]', { hasText: "发错商品" }).click();
    await screenshot(page, "orders-return-dialog");
    await dialog.getByRole("button", { name: "提交退货申请" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByTestId("order-returns").getByText("待收货").waitFor();
    await page.getByTestId("return-receive-btn").click();
    await page.getByTestId("order-returns").getByText("已收货").waitFor();

    const returns = (await siteService().requests()).filter((r) => r.method === "POST" && r.path.includes("/returns"));
    expect(returns.map((r) => [r.path, r.body])).toEqual([
      ["/api/admin/commerce/returns", { order_id: "order_8" }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0001/request-items", { items: [{ id: "item_8_a", quantity: 1, reason_id: "rr_2" }] }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0001/request", {}],
      ["/api/admin/commerce/returns/ret_01HZRETURN0001/receive", {}],
      ["/api/admin/commerce/returns/ret_01HZRETURN0001/receive-items", { items: [{ id: "item_8_a", quantity: 1 }] }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0001/receive/confirm", {}],
    ]);
  });
});
