import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { SiteOverview } from "../../../src/features/sites/overview/SiteOverview";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import type { SectionPageProps } from "../../../src/features/sites/workspace/section-pages";
import { SiteManagerPage } from "../../../src/features/sites/workspace/SiteManagerPage";
import { orderFixture, siteFixture } from "../../fakes/site/fixtures";
import { useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();

function SettingsStandIn({ onSiteDeleted }: SectionPageProps) {
  return (
    <button type="button" onClick={onSiteDeleted}>
      delete-site
    </button>
  );
}

/** The site manager as the application mounts it: rebuilt for each site and section. */
function KeyedManager() {
  const key = useActiveSiteStore((s) => `${s.siteId ?? "none"}-${s.workspace}`);
  return <SiteManagerPage key={key} sectionPages={{ settings: SettingsStandIn }} />;
}

const enter = (id: string) => act(() => useActiveSiteStore.getState().enterSite(id));

describe("workspace frame", () => {
  it("with one site shows no switcher; loads the record it lacks and names the section", async () => {
    site.seed({ sites: [siteFixture(1)] });
    enter("site_1");
    renderSites(<KeyedManager />);
    await waitFor(() => expect(useActiveSiteStore.getState().site?.name).toBe("品牌站 1"));
    expect(screen.getByTestId("breadcrumb-site").textContent).toBe("品牌站 1");
    expect(screen.getByTestId("breadcrumb-section").textContent).toBe("概览");
    expect(screen.queryByTestId("site-switcher")).toBeNull();
    expect(site.requests({ method: "GET", path: "/api/admin/stores/:id" }).every((r) => r.headers["x-site-id"] === "site_1")).toBe(true);
  });

  it("navigates between sections and back to the list", async () => {
    site.seed({ sites: [siteFixture(1)] });
    enter("site_1");
    renderSites(<KeyedManager />);
    await screen.findByTestId("site-overview");
    fireEvent.click(document.querySelector('[data-workspace="inventory"]')!);
    await waitFor(() => expect(screen.getByTestId("breadcrumb-section").textContent).toBe("库存"));
    expect(document.querySelector('[data-workspace="inventory"]')!.getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByTestId("back-to-site-list"));
    await screen.findByTestId("site-list");
    expect(useActiveSiteStore.getState().siteId).toBeNull();
  });

  it.each([
    ["a reply with the site", null],
    ["a reply without it", { status: 200, body: {} }],
  ])("shows a name changed in the settings at once in the breadcrumb and the switcher (%s)", async (_reply, answer) => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)] });
    if (answer) site.answer({ method: "PATCH", path: "/api/admin/stores/:id", ...answer });
    enter("site_1");
    act(() => useActiveSiteStore.getState().setWorkspace("settings"));
    renderSites(<SiteManagerPage sectionPages={{}} />);
    const named = await screen.findByTestId("site-settings-name");
    const field = (named.tagName === "INPUT" ? named : named.querySelector("input")) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "砚川新名" } });
    fireEvent.click(screen.getByTestId("site-settings-save-btn"));
    await waitFor(() => expect(screen.getByTestId("breadcrumb-site").textContent).toBe("砚川新名"));
    expect(screen.getByTestId("site-switcher").textContent).toContain("砚川新名");
  });

  it("with two sites switches to the other one's overview", async () => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)] });
    enter("site_1");
    act(() => useActiveSiteStore.getState().setWorkspace("orders"));
    renderSites(<KeyedManager />);
    const switcher = await screen.findByTestId("site-switcher");
    fireEvent.click(switcher);
    fireEvent.click(await screen.findByRole("option", { name: "品牌站 2" }));
    await waitFor(() => expect(useActiveSiteStore.getState()).toMatchObject({ siteId: "site_2", workspace: "overview" }));
    await waitFor(() => expect(screen.getByTestId("breadcrumb-site").textContent).toBe("品牌站 2"));
  });

  it("shows the site list's failure where the switcher would be, and the switcher once 重新加载 brings the list", async () => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)] });
    site.fail({ method: "GET", path: "/api/admin/stores", status: 500, times: 1 });
    act(() => useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never));
    renderSites(<KeyedManager />);
    const aside = (await screen.findByTestId("back-to-site-list")).closest("aside") as HTMLElement;
    expect((await within(aside).findByTestId("load-failure-text")).textContent).toBe("站点列表加载失败");
    expect(within(aside).queryByTestId("site-switcher")).toBeNull();
    fireEvent.click(within(aside).getByRole("button", { name: "重新加载" }));
    await within(aside).findByTestId("site-switcher");
    expect(within(aside).queryByTestId("load-failure")).toBeNull();
  });

  it("drops a site record that arrives after the site was left", async () => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)] });
    const held = site.hold({ method: "GET", path: "/api/admin/stores/site_1" });
    enter("site_1");
    renderSites(<KeyedManager />);
    await held.reached;
    enter("site_2");
    held.release();
    await waitFor(() => expect(useActiveSiteStore.getState().site?.id).toBe("site_2"));
    await waitFor(() => expect(site.requests({ method: "GET", path: "/api/admin/stores/site_1" }).length).toBeGreaterThan(0));
    expect(useActiveSiteStore.getState().site?.id).toBe("site_2");
  });

  it("returns to the list on /sites when the settings report the site deleted", async () => {
    site.seed({ sites: [siteFixture(1)] });
    enter("site_1");
    act(() => useActiveSiteStore.getState().setWorkspace("settings"));
    const view = renderSites(<KeyedManager />, { path: "/sites" });
    fireEvent.click(await screen.findByText("delete-site"));
    await screen.findByTestId("site-list");
    expect(useActiveSiteStore.getState().siteId).toBeNull();
    expect(view.location()).toEqual({ pathname: "/sites", state: null });
  });
});

describe("site manager page", () => {
  it("opens the wizard once for the dashboard's request, and the wizard's back button shows the list", async () => {
    const view = renderSites(<KeyedManager />, { path: "/sites", state: { wizard: true } });
    expect(screen.getByTestId("wizard-back-btn")).toBeTruthy();
    await waitFor(() => expect(view.location().state).toBeNull());
    fireEvent.click(screen.getByTestId("wizard-back-btn"));
    await screen.findByTestId("site-list");
  });

  it("the list's buttons open the wizard and the builder", async () => {
    renderSites(<KeyedManager />);
    fireEvent.click(await screen.findByTestId("build-from-amazon-btn"));
    fireEvent.click(await screen.findByTestId("builder-back-btn"));
    fireEvent.click(await screen.findByTestId("new-site-btn"));
    expect(await screen.findByTestId("wizard-back-btn")).toBeTruthy();
  });
});

describe("site overview", () => {
  it("shows the head, the figures, the quick links and the latest five orders", async () => {
    site.seed({
      sites: [siteFixture(1, { domain: "shop.one.test" })],
      orders: [1, 2, 3, 4, 5, 6].map((n) => orderFixture(n, "site_1")),
    });
    enter("site_1");
    const onNavigate = vi.fn();
    renderSites(<SiteOverview siteId="site_1" onNavigate={onNavigate} />);
    await screen.findByTestId("site-overview");
    expect(screen.getByText("shop.one.test")).toBeTruthy();
    expect(screen.getByTestId("site-overview-preview-btn").getAttribute("data-preview-url")).toBe("https://shop.one.test");
    const figures = screen.getAllByTestId("stat-card").map((c) => c.querySelector(".stat-number")?.textContent);
    expect(figures).toEqual(["$210", "6", "—", "—"]);
    const rows = screen.getAllByTestId("recent-order");
    expect(rows).toHaveLength(5);
    expect(rows[0].textContent).toBe("#1001 · buyer1@example.test$10.00");
    fireEvent.click(screen.getByTestId("quick-link-editor"));
    expect(onNavigate).toHaveBeenCalledWith("editor");
    expect(useActiveSiteStore.getState().site?.id).toBe("site_1");
  });

  it.each([
    ["a site the service does not know", () => {}, "站点不存在或无法加载"],
    ["no orders", () => site.seed({ sites: [siteFixture(1)] }), "暂无订单"],
  ])("shows its line for %s", async (_name, arrange, text) => {
    arrange();
    enter("site_1");
    renderSites(<SiteOverview siteId="site_1" onNavigate={() => {}} />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("loads again both the site and the orders that failed with one press", async () => {
    site.seed({ sites: [siteFixture(1)], orders: [orderFixture(1, "site_1")] });
    site.fail({ method: "GET", path: "/api/admin/stores/:id", status: 500, times: 1 });
    site.fail({ path: "/api/admin/commerce/orders", status: 500, times: 1 });
    enter("site_1");
    renderSites(<SiteOverview siteId="site_1" onNavigate={() => {}} />);
    await screen.findByText("站点不存在或无法加载");
    fireEvent.click(screen.getByRole("button", { name: "重新加载" }));
    await screen.findByTestId("site-overview");
    await screen.findByText("#1001 · buyer1@example.test");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.requests({ path: "/api/admin/commerce/orders" })).toHaveLength(2);
  });

  it("without a token shows only its sign-in line", () => {
    useAuthStore.setState({ token: null });
    renderSites(<SiteOverview siteId="site_1" onNavigate={() => {}} />);
    expect(screen.getByText("请先登录以查看站点概览")).toBeTruthy();
    expect(site.log).toEqual([]);
  });
});
