// What the storefront's lists show while their load runs and when it fails, in Chromium against
// the fake site service: a spinner while the reply is awaited, the failure in the service's own
// words (ours when the service cannot be reached) with a way to load again, and an empty state
// only when a reply said the list is empty.

import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { deskOrderFixture } from "../fakes/site/routes/orders";
import { newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

const SITE_SERVICE_UNREACHABLE = "无法连接站点服务，请检查网络后重试";

interface View {
  name: string;
  /** The request whose failure or delay is tried. */
  path: string;
  /** Opens the page, puts `fault` in place right before the load starts, and starts it. */
  reach(browser: Browser, fault: (context: BrowserContext) => Promise<unknown>): Promise<Page>;
  /** What the view shows once the list has loaded. */
  loaded(page: Page): Locator;
  /** What would say "nothing here". */
  empty(page: Page): Locator;
}

async function openWith(route: string, fault: (context: BrowserContext) => Promise<unknown>): Promise<Page> {
  const context = keep(await newAppContext(browser()));
  await fault(context);
  return (await openStorefront(browser(), { context, route })).page;
}

const views: View[] = [
  {
    name: "the dashboard",
    path: "/api/admin/stores",
    reach: (_browser, fault) => openWith("/", fault),
    loaded: (page) => page.getByText("多站总览"),
    empty: (page) => page.getByTestId("dashboard-empty"),
  },
  {
    name: "the site list",
    path: "/api/admin/stores",
    reach: (_browser, fault) => openWith("/sites", fault),
    loaded: (page) => page.getByText("1 个站点"),
    empty: (page) => page.getByText(/^0 个站点$|暂无站点/),
  },
  {
    name: "the order list",
    path: "/api/admin/commerce/orders",
    async reach(_browser, fault) {
      const page = await openWith("/sites", async () => undefined);
      await page.getByTestId("site-card").getByTestId("site-manage-btn").click();
      await page.getByTestId("site-overview").waitFor();
      await fault(page.context());
      await page.locator('[data-workspace="orders"]').click();
      return page;
    },
    loaded: (page) => page.getByText("ORD-000001"),
    empty: (page) => page.getByText(/^0 笔订单|暂无订单/),
  },
];

const serviceAddress = () => siteService().url;

describe.each(views)("$name", (view) => {
  const seed = () => siteService().seed({ sites: [siteFixture(1)], orders: [deskOrderFixture(1, "site_1")] });

  async function expectFailure(page: Page, text: string) {
    await expect.poll(() => page.getByTestId("load-failure-text").first().textContent()).toBe(text);
    expect(await view.empty(page).count()).toBe(0);
  }

  it.each([
    // A bare status word ("unauthorized") is no message of the service: its own words are shown.
    ["401", 401, { error: "登录已失效，请重新登录" }, "登录已失效，请重新登录"],
    ["500", 500, { error: "站点服务内部错误" }, "站点服务内部错误"],
  ] as const)("answering %s shows the service's failure and loads again on request", async (status, code, body, text) => {
    await seed();
    const page = await view.reach(browser(), () => siteService().fail({ path: view.path, status: code, body, times: 1 }));
    await expectFailure(page, text);
    await screenshot(page, `loads-${view.path.split("/").at(-1)}-${status}`);
    await page.getByTestId("load-retry").first().click();
    await view.loaded(page).waitFor();
    expect(await page.getByTestId("load-failure").count()).toBe(0);
  });

  it("down: says in our words that the service cannot be reached, and loads once it is back", async () => {
    await seed();
    const blocked = `${serviceAddress()}${view.path}*`;
    const page = await view.reach(browser(), (context) => context.route(blocked, (route) => route.abort("connectionrefused")));
    await expectFailure(page, SITE_SERVICE_UNREACHABLE);
    expect(await page.getByText(/Load failed|Failed to fetch/).count()).toBe(0);
    await page.context().unroute(blocked);
    await page.getByTestId("load-retry").first().click();
    await view.loaded(page).waitFor();
  });

  it("slow: shows a spinner while the reply is awaited, never the empty state", async () => {
    await seed();
    let held: Awaited<ReturnType<ReturnType<typeof siteService>["hold"]>> | null = null;
    const page = await view.reach(browser(), async () => {
      held = await siteService().hold({ method: "GET", path: view.path });
    });
    await held!.reached();
    await page.getByTestId("loading").waitFor();
    expect(await view.empty(page).count()).toBe(0);
    await held!.release();
    await view.loaded(page).waitFor();
    expect(await page.getByTestId("loading").count()).toBe(0);
  });
});

it("an empty reply shows the empty states", async () => {
  await siteService().seed({ sites: [] });
  const page = await openWith("/", async () => undefined);
  await page.getByTestId("dashboard-empty").waitFor();
  await page.goto(page.url().replace("path=%2F", "path=%2Fsites"));
  await page.getByText("0 个站点").waitFor();
  await page.getByText("暂无站点，点击「新建站点」开始创建").waitFor();
});
