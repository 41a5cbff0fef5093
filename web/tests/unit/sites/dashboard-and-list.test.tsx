import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { SITE_SERVICE_UNREACHABLE } from "../../../src/features/sites/api/site-client";
import { SiteDashboard } from "../../../src/features/sites/dashboard/SiteDashboard";
import { SiteList } from "../../../src/features/sites/list/SiteList";
import { orderFixture, siteFixture } from "../../fakes/site/fixtures";
import { useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();

function dashboard() {
  const onManageSite = vi.fn();
  const onCreateSite = vi.fn();
  renderSites(<SiteDashboard onManageSite={onManageSite} onCreateSite={onCreateSite} />, { path: "/" });
  return { onManageSite, onCreateSite };
}

const statValue = (label: string) => {
  const card = screen.getAllByTestId("stat-card").find((c) => within(c).queryByText(label, { exact: true }));
  return card?.querySelector(".stat-number")?.textContent;
};

describe("site dashboard", () => {
  it("without a token shows only its sign-in line and sends nothing", async () => {
    useAuthStore.setState({ token: null });
    dashboard();
    expect(screen.getByText("请先登录以使用此功能")).toBeTruthy();
    expect(site.log).toEqual([]);
  });

  it("without sites shows the empty state whose button creates a site", async () => {
    const { onCreateSite } = dashboard();
    await screen.findByTestId("dashboard-empty");
    expect(screen.getByText("还没有品牌独立站")).toBeTruthy();
    expect(screen.getByText("创建您的第一个站点，即可开始搭建商品、装修页面并发布上线")).toBeTruthy();
    fireEvent.click(screen.getByTestId("new-site-btn"));
    expect(onCreateSite).toHaveBeenCalledOnce();
  });


  it("shows the totals, a card per site and the latest orders", async () => {
    site.seed({
      sites: [siteFixture(1, { domain: "shop.one.test" }), siteFixture(2), siteFixture(3, { domain: "" })],
      orders: [orderFixture(1, "site_1", { total: 123456 }), orderFixture(2, "site_2", { total: 50 })],
    });
    const { onManageSite } = dashboard();
    await screen.findByText("多站总览");
    expect(screen.getByText("3 个站点")).toBeTruthy();
    expect([statValue("GMV"), statValue("订单数"), statValue("站点数"), statValue("域名数")]).toEqual(["$1,235.06", "2", "3", "1"]);
    expect(screen.queryByText(/18\.2%|12\.5%/)).toBeNull();
    const lines = screen.getAllByTestId("recent-order").map((row) => row.querySelector("div")?.firstElementChild?.textContent);
    expect(lines).toEqual(["新订单 #1001 · $1234.56", "新订单 #1002 · $0.50"]);
    const cards = screen.getAllByTestId("site-card");
    expect(cards).toHaveLength(3);
    expect(within(cards[0]).getByText("shop.one.test")).toBeTruthy();
    expect(within(cards[0]).getByTestId("site-preview-btn").getAttribute("data-preview-url")).toBe("https://shop.one.test");
    fireEvent.click(within(cards[1]).getByTestId("site-manage-btn"));
    expect(onManageSite).toHaveBeenCalledWith("site_2", expect.objectContaining({ id: "site_2", name: "品牌站 2" }));
    expect(site.requests({ path: "/api/admin/commerce/orders" })[0].query).toBe("");
  });

  it("shows orders that cannot be loaded as a failure, not as no orders, and loads them again on request", async () => {
    site.seed({ sites: [siteFixture(1)], orders: [orderFixture(1, "site_1", { total: 50 })] });
    site.fail({ path: "/api/admin/commerce/orders", status: 502, raw: "<html>", statusText: "Bad Gateway", times: 1 });
    dashboard();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("加载失败");
    expect(screen.queryByText("暂无动态")).toBeNull();
    expect([statValue("GMV"), statValue("订单数")]).toEqual(["—", "—"]);
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText("新订单 #1001 · $0.50");
    expect([statValue("GMV"), statValue("订单数")]).toEqual(["$0.5", "1"]);
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it("loads again both the sites and the orders that failed with one press", async () => {
    site.seed({ sites: [siteFixture(1)], orders: [orderFixture(1, "site_1", { total: 50 })] });
    site.fail({ path: "/api/admin/stores", status: 500, times: 1 });
    site.fail({ path: "/api/admin/commerce/orders", status: 503, body: { error: "订单服务维护中" }, times: 1 });
    dashboard();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("加载失败");
    fireEvent.click(screen.getByRole("button", { name: "重新加载" }));
    await screen.findByText("新订单 #1001 · $0.50");
    expect(screen.getAllByTestId("site-card")).toHaveLength(1);
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.requests({ path: "/api/admin/stores" })).toHaveLength(2);
    expect(site.requests({ path: "/api/admin/commerce/orders" })).toHaveLength(2);
  });

  it("says that the site list it shows from the cache could not be refreshed, and loads it again on request", async () => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)] });
    // The site list page loads the list; the dashboard that follows it shows that answer while asking again.
    function ListThenDashboard() {
      const [showDashboard, setShowDashboard] = useState(false);
      return showDashboard ? (
        <SiteDashboard onManageSite={() => {}} onCreateSite={() => {}} />
      ) : (
        <>
          <button type="button" onClick={() => setShowDashboard(true)}>
            to-dashboard
          </button>
          <SiteList onCreateSite={() => {}} onEnterSite={() => {}} />
        </>
      );
    }
    renderSites(<ListThenDashboard />, { path: "/" });
    await screen.findByText("2 个站点");
    site.fail({ path: "/api/admin/stores", status: 503, body: { error: "站点服务维护中" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "to-dashboard" }));
    const failure = await screen.findByTestId("load-failure");
    expect(within(failure).getByTestId("load-failure-text").textContent).toBe("站点服务维护中");
    expect(screen.getAllByTestId("site-card")).toHaveLength(2);
    expect(screen.getByText("2 个站点")).toBeTruthy();
    fireEvent.click(within(failure).getByRole("button", { name: "重新加载" }));
    await waitFor(() => expect(screen.queryByTestId("load-failure")).toBeNull());
    expect(site.requests({ path: "/api/admin/stores" })).toHaveLength(3);
  });

  it("shows malformed records with their missing fields as \"—\"", async () => {
    site.seed({ sites: [{ id: "odd" }, { name: "no id" }], orders: [{ total: "x" }] });
    dashboard();
    const [card] = await screen.findAllByTestId("site-card");
    expect(screen.getAllByTestId("site-card")).toHaveLength(1);
    expect(within(card).getAllByText("—").length).toBeGreaterThanOrEqual(2);
    expect(screen.getByText("新订单 # · $0.00")).toBeTruthy();
  });
});

/** An address where nothing listens: a port just given up by a server of this test. */
async function closedAddress(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

const siteViews = [
  ["the dashboard", () => void dashboard()],
  ["the site list", () => void renderSites(<SiteList onCreateSite={() => {}} onEnterSite={() => {}} />)],
] as const;

describe.each(siteViews)("%s, when the site list does not load", (_view, show) => {
  const noEmptyState = () => {
    expect(screen.queryByTestId("dashboard-empty")).toBeNull();
    expect(screen.queryByText("0 个站点")).toBeNull();
    expect(screen.queryByTestId("site-card")).toBeNull();
  };

  it.each([
    ["401 with the service's words", { status: 401, body: { error: "登录已过期，请重新登录" } }, "登录已过期，请重新登录"],
    ["401 with only its status phrase", { status: 401, body: { error: "unauthorized" } }, "加载失败"],
    ["500 without words of the service", { status: 500, body: {} }, "加载失败"],
  ])("shows a %s as the service's failure with a way to load again, never as no sites", async (_status, failure, text) => {
    site.seed({ sites: [siteFixture(1)] });
    site.fail({ path: "/api/admin/stores", times: 1, ...failure });
    show();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe(text);
    noEmptyState();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("site-card");
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it("shows a service that cannot be reached in its own words", async () => {
    vi.stubEnv("VITE_SITE_WEB_URL", await closedAddress());
    try {
      show();
      expect((await screen.findByTestId("load-failure-text")).textContent).toBe(SITE_SERVICE_UNREACHABLE);
      noEmptyState();
    } finally {
      vi.stubEnv("VITE_SITE_WEB_URL", site.url);
    }
  });

  it("shows a spinner while the reply is awaited, and the empty state only once the reply says so", async () => {
    const held = site.hold({ path: "/api/admin/stores" });
    show();
    await held.reached;
    expect(screen.getByTestId("loading")).toBeTruthy();
    noEmptyState();
    held.release();
    await screen.findByText(/还没有品牌独立站|暂无站点，点击「新建站点」开始创建/);
  });
});

describe("site list", () => {
  it("lists the sites in reply order with manage and preview", async () => {
    site.seed({ sites: [siteFixture(2), siteFixture(1, { status: "paused-by-ops" })] });
    const onEnterSite = vi.fn();
    renderSites(<SiteList onCreateSite={() => {}} onBuildFromAmazon={() => {}} onEnterSite={onEnterSite} />);
    await screen.findByText("2 个站点");
    expect(screen.getByText("我的站点")).toBeTruthy();
    expect(screen.getByTestId("build-from-amazon-btn")).toBeTruthy();
    const cards = screen.getAllByTestId("site-card");
    expect(cards.map((c) => c.getAttribute("data-site-id"))).toEqual(["site_2", "site_1"]);
    expect(within(cards[1]).getByText("paused-by-ops")).toBeTruthy();
    fireEvent.click(within(cards[1]).getByTestId("site-manage-btn"));
    expect(onEnterSite).toHaveBeenCalledWith("site_1", expect.objectContaining({ id: "site_1" }));
  });

  it("without sites says how to start, and leaves out the Amazon button when not asked for", async () => {
    renderSites(<SiteList onCreateSite={() => {}} onEnterSite={() => {}} />);
    await screen.findByText("0 个站点");
    expect(screen.getByText("暂无站点，点击「新建站点」开始创建")).toBeTruthy();
    expect(screen.queryByTestId("build-from-amazon-btn")).toBeNull();
  });

  it("without a token shows only its sign-in line", () => {
    useAuthStore.setState({ token: null });
    renderSites(<SiteList onCreateSite={() => {}} onEnterSite={() => {}} />);
    expect(screen.getByText("请先登录以查看站点列表")).toBeTruthy();
    expect(site.log).toEqual([]);
  });
});
