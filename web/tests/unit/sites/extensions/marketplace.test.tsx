import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ExtensionMarketplace } from "../../../../src/features/sites/extensions/ExtensionMarketplace";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { useAuthStore } from "../../../../src/features/auth/stores/auth-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { coloringExtensionFixture, extensionFixture } from "../../../fakes/site/routes/extensions";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache as render } from "../../support/request-cache";

const site = useFakeSite();
// These views render many kit widgets; under a loaded machine a first render can take seconds.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
const SITE = "site_1";

const install = (install_status: string, extra: Record<string, unknown> = {}) => ({
  install_status,
  installed_at: "2025-03-01T08:00:00.000Z",
  enabled_at: "2025-03-02T08:00:00.000Z",
  disabled_at: "2025-03-03T08:00:00.000Z",
  last_error: null,
  ...extra,
});

const installRequests = () => site.log.filter((r) => r.path.endsWith("/install"));
const row = (id: string) => screen.getByTestId(`marketplace-row-${id}`);

describe("extension marketplace", () => {
  beforeEach(() => {
    site.seed({
      sites: [siteFixture(1)],
      extensionCatalogue: [
        coloringExtensionFixture({ app_block_count: 0 }),
        extensionFixture(1, { permissions: { rbacScopes: ["seo:write", "pages:read"] } }),
        extensionFixture(2),
        extensionFixture(3, { category: "payments", icon: "Unknown" }),
      ],
      extensionInstalls: {
        [SITE]: {
          ext_copperfen_coloring: install("active"),
          ext_1: install("disabled"),
          ext_2: install("failed", { last_error: "回调地址不可达" }),
        },
      },
    });
    useActiveSiteStore.getState().enterSite(SITE, siteFixture(1) as never);
  });

  it("shows each entry's state, next action, counts and the summary tiles", async () => {
    render(<ExtensionMarketplace />);
    await screen.findByTestId("marketplace-table");
    expect(screen.getByText("当前站点 品牌站 1")).toBeTruthy();
    expect(screen.getByText("1 已启用")).toBeTruthy();
    expect(screen.getByText("1 已停用")).toBeTruthy();
    expect(screen.getByText("1 失败")).toBeTruthy();

    const active = within(row("ext_copperfen_coloring"));
    expect(active.getByText("已启用")).toBeTruthy();
    expect(active.getByRole("button", { name: "停用" })).toBeTruthy();
    expect(active.getByText("区块 0")).toBeTruthy();
    expect(active.getByText("控制台 1")).toBeTruthy();
    expect(active.getByText("启用 2025-03-02")).toBeTruthy();

    const disabled = within(row("ext_1"));
    expect(disabled.getByText("已停用")).toBeTruthy();
    expect(disabled.getByRole("button", { name: "启用" })).toBeTruthy();
    expect(disabled.getByText("停用 2025-03-03")).toBeTruthy();
    expect(disabled.getByText("2 项权限")).toBeTruthy();

    const failed = within(row("ext_2"));
    expect(failed.getByRole("button", { name: "重试" })).toBeTruthy();
    expect(failed.getByText("回调地址不可达")).toBeTruthy();

    const fresh = within(row("ext_3"));
    expect(fresh.getByText("未安装")).toBeTruthy();
    expect(fresh.getByText("payments")).toBeTruthy();
    expect(fresh.getByRole("button", { name: "安装" })).toBeTruthy();
    expect(fresh.queryByRole("button", { name: "卸载" })).toBeNull();
    expect(fresh.getByText("安装 —")).toBeTruthy();

    expect(screen.getByText("4 scopes")).toBeTruthy();
    expect(screen.getByLabelText("权限暴露").getAttribute("aria-valuenow")).toBe("25");
  });

  it.each([
    ["ext_3", "安装", "install", "active"],
    ["ext_1", "启用", "enable", "active"],
    ["ext_copperfen_coloring", "停用", "disable", "disabled"],
    ["ext_2", "重试", "retry", "active"],
  ])("runs the next action of %s (%s) and shows the new state", async (id, label, action, state) => {
    render(<ExtensionMarketplace />);
    await screen.findByTestId("marketplace-table");
    fireEvent.click(within(row(id)).getByRole("button", { name: label }));
    await waitFor(() => expect(installRequests()).toHaveLength(1));
    expect(installRequests()[0]).toMatchObject({ method: "POST", path: `/api/admin/extensions/${id}/install`, body: { action } });
    expect(installRequests()[0].headers["x-site-id"]).toBe(SITE);
    await waitFor(() => expect(site.state.extensionInstalls[SITE][id].install_status).toBe(state));
    await waitFor(() => expect(within(row(id)).getByText(state === "active" ? "已启用" : "已停用")).toBeTruthy());
  });

  it("uninstalls and offers 安装 again", async () => {
    render(<ExtensionMarketplace />);
    await screen.findByTestId("marketplace-table");
    fireEvent.click(within(row("ext_1")).getByRole("button", { name: "卸载" }));
    await waitFor(() => expect(within(row("ext_1")).getByRole("button", { name: "安装" })).toBeTruthy());
    expect(installRequests().map((r) => `${r.method} ${r.path}`)).toEqual(["DELETE /api/admin/extensions/ext_1/install"]);
  });

  it("shows the service's message when an action fails and keeps the catalogue", async () => {
    site.fail({ method: "POST", path: "/api/admin/extensions/:id/install", status: 409, body: { error: "扩展与当前主题不兼容" } });
    render(<ExtensionMarketplace />);
    await screen.findByTestId("marketplace-table");
    fireEvent.click(within(row("ext_3")).getByRole("button", { name: "安装" }));
    expect((await screen.findByRole("alert")).textContent).toBe("扩展与当前主题不兼容");
    expect(within(row("ext_3")).getByText("未安装")).toBeTruthy();
  });

  it("without a site warns, disables the actions and sends nothing", async () => {
    useActiveSiteStore.getState().clearSite();
    render(<ExtensionMarketplace />);
    await screen.findByTestId("marketplace-table");
    expect(screen.getByTestId("marketplace-site-warning").textContent).toBe("请先选择站点，再判断扩展是否可安装、可停用或需要重试。");
    expect(screen.getByText("未选择站点")).toBeTruthy();
    const button = within(row("ext_3")).getByRole("button", { name: "安装" });
    expect(button.hasAttribute("disabled")).toBe(true);
    fireEvent.click(button);
    expect(within(row("ext_3")).getByText("需要先选择站点")).toBeTruthy();
    expect(installRequests()).toEqual([]);
  });

  it("shows a catalogue that failed to load as the failure, never as an empty catalogue, and loads it again on request", async () => {
    site.fail({ method: "GET", path: "/api/admin/extensions", status: 502, body: { error: "扩展目录不可用" }, times: 1 });
    render(<ExtensionMarketplace />);
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("扩展目录不可用");
    expect(screen.queryByText("暂无扩展目录")).toBeNull();
    expect(screen.getByText("— 已启用")).toBeTruthy();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("marketplace-table");
    expect(screen.getByText("1 已启用")).toBeTruthy();
  });

  it("shows an empty catalogue with zero tiles, and only the sign-in line without a token", async () => {
    site.seed({ extensionCatalogue: [] });
    const { unmount } = render(<ExtensionMarketplace />);
    await screen.findByText("暂无扩展目录");
    expect(screen.getByText("0 scopes")).toBeTruthy();
    expect(screen.getByText("0 targets")).toBeTruthy();
    expect(screen.getByText("0 resources")).toBeTruthy();
    unmount();
    site.log.length = 0;
    useAuthStore.setState({ token: null });
    render(<ExtensionMarketplace />);
    expect(screen.getByText("请先登录以使用此功能")).toBeTruthy();
    expect(site.log).toEqual([]);
  });
});
