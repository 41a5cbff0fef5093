// The storefront's lists with a page, a tab, a search or a filter, in Chromium against the fake
// site service, while the load of another page or filter is held or fails: rows are shown only
// under their own page, tab, search and filter. A page move that fails leaves the control on the
// page shown, with its rows, the failure and 重新加载 (which makes the move again); a new tab,
// search or filter that fails shows the failure in place of the rows of the one before.

import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { deskOrderFixture } from "../fakes/site/routes/orders";
import { workshopTemplateFixture } from "../fakes/site/routes/workshop";
import type { PathPattern } from "../fakes/site/router";
import { appUrl, newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();
const SITE = "site_1";
const ORDERS = "/api/admin/commerce/orders";
const SITE_SERVICE_UNREACHABLE = "无法连接站点服务，请检查网络后重试";

/** The ways a load can fail, each put in place for the requests `pattern` names. */
interface Failure {
  name: string;
  /** What the failure line says. */
  says: string;
  start(context: BrowserContext, pattern: Required<Pick<PathPattern, "path" | "query">>): Promise<() => Promise<void>>;
}

const failures: Failure[] = [
  {
    name: "the service's error",
    says: "订单服务不可用",
    start: async (_context, pattern) => {
      await siteService().fail({ method: "GET", ...pattern, status: 500, body: { error: "订单服务不可用" }, times: 1 });
      return async () => undefined;
    },
  },
  {
    name: "an empty 500",
    says: "加载失败",
    start: async (_context, pattern) => {
      await siteService().fail({ method: "GET", ...pattern, status: 500, raw: "", statusText: "Internal Server Error", times: 1 });
      return async () => undefined;
    },
  },
  {
    name: "no connection",
    says: SITE_SERVICE_UNREACHABLE,
    start: async (context, pattern) => {
      const target = (url: URL) => url.pathname === pattern.path && Object.entries(pattern.query).every(([k, v]) => url.searchParams.get(k) === v);
      await context.route(target, (route) => route.abort("connectionrefused"));
      return () => context.unroute(target);
    },
  },
];

// 45 orders: pages 1 to 3 of 20, the last with 5; every third one completed.
const orders = Array.from({ length: 45 }, (_, i) => deskOrderFixture(i + 1, SITE, i % 3 === 1 ? { status: "completed" } : {}));
const number = (n: number) => `ORD-${String(n).padStart(6, "0")}`;

async function openOrders(): Promise<{ page: Page; context: BrowserContext }> {
  await siteService().seed({ sites: [siteFixture(1)], orders });
  const context = keep(await newAppContext(browser()));
  const { page } = await openStorefront(browser(), { context, route: "/sites" });
  await page.getByTestId("site-card").getByTestId("site-manage-btn").click();
  await page.locator('[data-workspace="orders"]').click();
  await page.getByText(number(1), { exact: true }).waitFor();
  return { page, context };
}

const label = (page: Page) => page.getByTestId("orders-page-label").textContent();
const rowNumbers = async (page: Page) => (await page.getByTestId("order-row").locator("span.font-mono.font-medium").allTextContents()).sort();
const pageRows = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => number(first + i)).sort();

async function toSecondPage(page: Page) {
  await page.getByRole("button", { name: "下一页" }).click();
  await page.getByText(number(21), { exact: true }).waitFor();
  expect(await label(page)).toBe("第 2 / 3 页");
}

interface Move {
  name: string;
  /** The request of the move. */
  pattern: { path: string; query: Record<string, string> };
  make(page: Page): Promise<void>;
  /** What the list shows after the move failed: the rows and the label, or no rows. */
  afterFailure: { rows: string[]; label: string } | null;
  /** A row of the move's own answer. */
  arrived: string;
  arrivedLabel: string | null;
}

const moves: Move[] = [
  {
    name: "下一页",
    pattern: { path: ORDERS, query: { offset: "40", limit: "20" } },
    make: (page) => page.getByRole("button", { name: "下一页" }).click(),
    afterFailure: { rows: pageRows(21, 40), label: "第 2 / 3 页" },
    arrived: number(41),
    arrivedLabel: "第 3 / 3 页",
  },
  {
    name: "上一页",
    pattern: { path: ORDERS, query: { offset: "0", limit: "20" } },
    make: (page) => page.getByRole("button", { name: "上一页" }).click(),
    afterFailure: { rows: pageRows(21, 40), label: "第 2 / 3 页" },
    arrived: number(1),
    arrivedLabel: "第 1 / 3 页",
  },
  {
    name: "the tab 已完成",
    pattern: { path: ORDERS, query: { status: "completed", limit: "20" } },
    make: (page) => page.getByRole("tab", { name: /已完成/ }).click(),
    afterFailure: null,
    arrived: number(2),
    arrivedLabel: null,
  },
  {
    name: "a search",
    pattern: { path: ORDERS, query: { q: "buyer44", limit: "20" } },
    make: (page) => page.getByPlaceholder("搜索订单号 / 客户邮箱").fill("buyer44"),
    afterFailure: null,
    arrived: number(44),
    arrivedLabel: null,
  },
];

describe.each(moves)("orders, $name from page 2", (move) => {
  it.each(failures)("under $name: rows only under their own page, tab and search, and 重新加载 makes the move", async (failure) => {
    const { page, context } = await openOrders();
    await toSecondPage(page);
    const stop = await failure.start(context, move.pattern);
    await move.make(page);

    await expect.poll(() => page.getByTestId("load-failure-text").textContent()).toBe(failure.says);
    if (move.afterFailure) {
      expect(await label(page)).toBe(move.afterFailure.label);
      expect(await rowNumbers(page)).toEqual(move.afterFailure.rows);
    } else {
      // Nothing of the tab and search before stands under the new ones.
      expect(await page.getByTestId("order-row").count()).toBe(0);
      expect(await page.getByTestId("orders-paging").count()).toBe(0);
      expect(await page.getByText("暂无订单").count()).toBe(0);
    }
    await screenshot(page, `lists-orders-${move.pattern.query.offset ?? Object.keys(move.pattern.query)[0]}-failed`);

    await stop();
    await page.getByTestId("load-retry").click();
    await page.getByText(move.arrived, { exact: true }).waitFor();
    expect(await page.getByTestId("load-failure").count()).toBe(0);
    if (move.arrivedLabel) expect(await label(page)).toBe(move.arrivedLabel);
  });

  it("while its answer is held, the rows stay under their own label or none are shown", async () => {
    const { page } = await openOrders();
    await toSecondPage(page);
    const held = await siteService().hold({ method: "GET", ...move.pattern });
    await move.make(page);
    await held.reached();
    if (move.afterFailure) {
      expect(await label(page)).toBe(move.afterFailure.label);
      expect(await rowNumbers(page)).toEqual(move.afterFailure.rows);
    } else {
      await page.getByTestId("loading").waitFor();
      expect(await page.getByTestId("order-row").count()).toBe(0);
    }
    await held.release();
    await page.getByText(move.arrived, { exact: true }).waitFor();
    if (move.arrivedLabel) expect(await label(page)).toBe(move.arrivedLabel);
  });
});

it("orders: a page pressed again after its move failed is asked for again, and another page goes there", async () => {
  const { page } = await openOrders();
  await toSecondPage(page);
  await siteService().fail({ method: "GET", path: ORDERS, query: { offset: "40" }, status: 500, body: { error: "订单服务不可用" }, times: 2 });
  await page.getByRole("button", { name: "下一页" }).click();
  await page.getByText("订单服务不可用").waitFor();
  await page.getByRole("button", { name: "下一页" }).click();
  await expect.poll(async () => (await siteService().requests({ method: "GET", path: ORDERS, query: { offset: "40" } })).length).toBe(2);
  expect(await label(page)).toBe("第 2 / 3 页");
  await page.getByRole("button", { name: "上一页" }).click();
  await page.getByText(number(1), { exact: true }).waitFor();
  expect(await label(page)).toBe("第 1 / 3 页");
  expect(await page.getByTestId("load-failure").count()).toBe(0);
});

describe("template workshop library, another status filter", () => {
  const LIBRARY = "/api/admin/kpf/templates";

  async function openLibrary(context: BrowserContext): Promise<Page> {
    await siteService().seed({
      workshopTemplates: [
        workshopTemplateFixture(1, SITE, { status: "active", title: "Active plate" }),
        workshopTemplateFixture(2, SITE, { status: "draft", title: "Draft plate" }),
      ],
    });
    const page = await context.newPage();
    await page.goto(appUrl(`/tests/pages/workshop-harness/index.html?site=${SITE}&lang=zh-CN`));
    await page.getByRole("tab", { name: "模板库" }).click();
    await page.getByText("Active plate").waitFor();
    return page;
  }

  async function chooseStatus(page: Page, status: string) {
    await page.getByRole("button", { name: /状态/ }).click();
    await page.getByRole("option", { name: status, exact: true }).click();
  }

  it.each([
    ["the service's error", { status: 500, body: { error: "模板服务不可用" } }],
    ["an empty 500", { status: 500, raw: "", statusText: "Internal Server Error" }],
  ])("under %s: the failure, never the list of the filter before, and 重试 lists the new one", async (_name, answer) => {
    const context = keep(await newAppContext(browser(), { noHost: true }));
    const page = await openLibrary(context);
    await siteService().fail({ method: "GET", path: LIBRARY, query: { status: "draft" }, times: 1, ...answer });
    await chooseStatus(page, "draft");
    await page.getByTestId("load-failure").waitFor();
    expect(await page.getByText("Active plate").count()).toBe(0);
    await page.getByTestId("load-retry").click();
    await page.getByText("Draft plate").waitFor();
    expect(await page.getByText("Active plate").count()).toBe(0);
  });
});
