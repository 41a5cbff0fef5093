// The order list's failure line never passes a service's body text through when it is a framework's
// stand-in, a status phrase with more after it, or transport or parser English: the view's own
// words show in its place. Each case makes the fake
// site service answer the order list (星河茶铺 → 订单) as a real framework or proxy does.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";
import type { FailSpec } from "../fakes/site/server";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

async function enterOrders(page: Page) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="orders"]').click();
}

const LIST = { method: "GET", path: "/api/admin/commerce/orders" };

const answers: Array<[string, string, FailSpec]> = [
  // The commerce framework's own body for an unhandled error.
  ["500, the commerce framework's unknown_error", "An unknown error occurred.", { ...LIST, status: 500, body: { code: "unknown_error", type: "unknown_error", message: "An unknown error occurred." } }],
  // A status phrase followed by the path (Express/Nest's "Cannot GET" kin).
  ["404, status phrase with the path", "Not Found: /api/admin/commerce/orders", { ...LIST, status: 404, body: { message: "Not Found: /api/admin/commerce/orders" } }],
  ["404, Express's Cannot GET", "Cannot GET /api/admin/commerce/orders", { ...LIST, status: 404, body: { error: "Cannot GET /api/admin/commerce/orders" } }],
  // Transport English relayed by a service that called another.
  ["502, connect ECONNREFUSED", "connect ECONNREFUSED 127.0.0.1:5432", { ...LIST, status: 502, body: { message: "connect ECONNREFUSED 127.0.0.1:5432" } }],
  ["503, socket hang up", "socket hang up", { ...LIST, status: 503, body: { message: "socket hang up" } }],
  ["502, fetch failed", "TypeError: fetch failed", { ...LIST, status: 502, body: { error: "TypeError: fetch failed" } }],
  // Parser English relayed from the service's body parser.
  ["400, body parser", "Unexpected end of input", { ...LIST, status: 400, body: { message: "Unexpected end of input" } }],
  // A stand-in for no message at all.
  ["500, [object Object]", "[object Object]", { ...LIST, status: 500, body: { message: "[object Object]" } }],
  ["500, undefined", "undefined", { ...LIST, status: 500, body: { message: "undefined" } }],
];

describe("the order list's failure line", () => {
  it.each(answers)("%s", async (_name, injected, answer) => {
    await siteService().seed(demoSiteState());
    await siteService().fail(answer);
    const context = keep(await newAppContext(browser()));
    const { page } = await openStorefront(browser(), { context, route: "/sites" });
    await enterOrders(page);
    const line = page.getByTestId("load-failure-text");
    await line.waitFor();
    const text = (await line.textContent()) ?? "";
    expect(text, `failure line: ${JSON.stringify(text)}`).not.toContain(injected);
  });
});
