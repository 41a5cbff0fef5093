// Every failure line is in the interface's words: a status phrase, a framework's stand-in, an
// upstream page or the JSON parser's English is never passed through as the service's message,
// and the client's own texts are Chinese. Each case makes the fake site service answer one
// request of the order desk (星河茶铺 → 订单) as a real service, proxy or framework does, and
// reads the line the user sees. In Chromium against the fake site service.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";
import type { FailSpec } from "../fakes/site/server";
import type { Json } from "../fakes/site/state";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

/** No Chinese at all: not a text of the interface, which is Chinese throughout. */
const notInterfaceWords = /^[^\u4e00-\u9fff]*$/;
/** What none of these lines may carry: the answer's own English, markup or the parser's words. */
const passedThrough = /Internal Server Error|Internal server error|No message available|Bad Gateway|<html|JSON|Unexpected token|No payment found/i;

async function enterOrders(page: Page) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="orders"]').click();
}

/** The demo with order ORD-001002 authorised (so "确认收款" shows), its collection holding `payments`. */
function stateWithAuthorisedOrder(payments: Json[]) {
  const state = demoSiteState();
  const orders = state.orders as Json[];
  const order = orders.find((o) => o.id === "order_2")!;
  order.payment_collections = [{ status: "authorized", payments }];
  return state;
}

const LIST = { method: "GET", path: "/api/admin/commerce/orders" };

const listAnswers: Array<[string, FailSpec]> = [
  // A proxy or a static page answering 200 with HTML: the JSON parser's English, quoting the body.
  ["200 with an HTML page", { ...LIST, status: 200, raw: "<html><body><h1>Maintenance</h1></body></html>" }],
  // A Spring Boot service's default error body: its `error` is the status phrase.
  ["500 with a Spring Boot error body", { ...LIST, status: 500, body: { timestamp: "2026-12-16T09:00:00Z", status: 500, error: "Internal Server Error", path: "/api/admin/commerce/orders" } }],
  // A NestJS service's default body for an unhandled exception: its `message` is the status phrase.
  ["500 with a NestJS error body", { ...LIST, status: 500, body: { statusCode: 500, message: "Internal server error" } }],
  // A gateway's JSON that carries the upstream's page as its message.
  ["502 with the upstream's page as message", { ...LIST, status: 502, body: { message: "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>" } }],
];

describe("the order list's failure line", () => {
  it.each(listAnswers)("%s", async (_name, answer) => {
    await siteService().seed(demoSiteState());
    await siteService().fail(answer);
    const context = keep(await newAppContext(browser()));
    const { page } = await openStorefront(browser(), { context, route: "/sites" });
    await enterOrders(page);
    const line = page.getByTestId("load-failure-text");
    await line.waitFor();
    const text = (await line.textContent()) ?? "";
    expect(text, `failure line: ${JSON.stringify(text)}`).not.toMatch(notInterfaceWords);
    expect(text).not.toMatch(passedThrough);
  });
});

describe("an order action's failure line (确认收款)", () => {
  it.each([
    // The order's collection has no payment: the client's own English.
    ["an authorised order without a payment", [], null],
    // The capture answered 200 with an HTML page: the JSON parser's English quoting the body.
    ["capture answered 200 with HTML", [{ id: "pay_2" }], { method: "POST", path: "/api/admin/commerce/payments/:id/capture", status: 200, raw: "<html><body>OK</body></html>" }],
  ] as Array<[string, Json[], FailSpec | null]>)("%s", async (_name, payments, answer) => {
    await siteService().seed(stateWithAuthorisedOrder(payments));
    if (answer) await siteService().fail(answer);
    const context = keep(await newAppContext(browser()));
    const { page } = await openStorefront(browser(), { context, route: "/sites" });
    await enterOrders(page);
    await page.getByText("ORD-001002", { exact: true }).click();
    await page.getByTestId("order-action-capture").click();
    const line = page.getByTestId("order-action-error");
    await line.waitFor();
    const text = (await line.textContent()) ?? "";
    expect(text, `failure line: ${JSON.stringify(text)}`).not.toMatch(notInterfaceWords);
    expect(text).not.toMatch(passedThrough);
  });
});
