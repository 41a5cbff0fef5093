import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SiteSettings } from "../../../../src/features/sites/settings/SiteSettings";
import { ExtensionConsole } from "../../../../src/features/sites/settings/extensions/ExtensionConsole";
import { consoleLabels } from "../../../../src/features/sites/settings/extensions/console-labels";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { useAuthStore } from "../../../../src/features/auth/stores/auth-store";
import { testToken, useFakeSite } from "../../support/fake-site";
import { renderSites } from "../../support/render-sites";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

function open(onSiteDeleted = vi.fn()) {
  site.seed({ sites: [siteFixture(1, { description: "旧描述", country_code: "us" })], taxRates: { us: 8 } });
  useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
  renderSites(<SiteSettings siteId="site_1" onSiteDeleted={onSiteDeleted} />);
  return onSiteDeleted;
}
const inputOf = (el: HTMLElement) => (el.matches("input,textarea") ? el : el.querySelector("input,textarea")!) as HTMLInputElement;
const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const writes = () => site.log.filter((r) => r.method !== "GET");

describe("site settings", () => {
  it("loads four things at once and saves an empty description as null", async () => {
    open();
    await screen.findByTestId("site-settings-page");
    await waitFor(() => expect(site.log.map((r) => r.path).sort()).toEqual(
      ["/api/admin/commerce/regions", "/api/admin/stores/site_1", "/api/admin/stores/site_1/extensions", "/api/admin/stores/site_1/tax"],
    ));
    fireEvent.change(inputOf(screen.getByTestId("site-settings-name")), { target: { value: "  新名字 " } });
    fireEvent.change(inputOf(screen.getByTestId("site-settings-description")), { target: { value: "   " } });
    fireEvent.click(screen.getByTestId("site-settings-save-btn"));
    await screen.findByText("已保存");
    expect(writes().map((r) => r.body)).toEqual([{ name: "新名字", description: null }]);
    expect(useActiveSiteStore.getState().site?.name).toBe("新名字");
  });

  it("shows a record that failed to load as the failure with a way to load again, then the settings", async () => {
    site.fail({ method: "GET", path: "/api/admin/stores/:id", status: 503, body: { error: "站点服务维护中" }, times: 1 });
    open();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("站点服务维护中");
    expect(screen.queryByText("站点不存在")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("site-settings-page");
    expect(inputOf(screen.getByTestId("site-settings-name")).value).toBe(siteFixture(1).name);
  });

  it("shows a failed extensions load as the failure with a way to load again, never as no extensions", async () => {
    site.fail({ method: "GET", path: "/api/admin/stores/:id/extensions", status: 500, body: { error: "扩展服务不可用" }, times: 1 });
    open();
    await screen.findByTestId("site-settings-page");
    tab("扩展设置");
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("扩展服务不可用");
    expect(screen.queryByText("当前站点没有已安装扩展")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText("当前站点没有已安装扩展");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.log.filter((r) => r.path === "/api/admin/stores/site_1").length).toBe(1);
  });

  it("refuses tax rates outside 0–100 without a request and sends the picker's country", async () => {
    open();
    await screen.findByTestId("site-settings-page");
    tab("销售区域");
    const input = (await screen.findByLabelText("税率 % (US)")) as HTMLInputElement;
    await waitFor(() => expect(input.value).toBe("8"));
    expect(screen.getByText("更新税率")).toBeTruthy();
    for (const text of ["100.5", "-1", "", "100.0000000000000001"]) {
      fireEvent.change(input, { target: { value: text } });
      fireEvent.click(screen.getByTestId("site-settings-tax-save-btn"));
      expect((await screen.findAllByText("请输入 0–100 之间的税率")).length).toBeGreaterThan(0);
      if (text !== "") expect(input.getAttribute("aria-invalid")).toBe("true");
    }
    expect(writes()).toEqual([]);
    fireEvent.change(input, { target: { value: "7.5" } });
    fireEvent.click(screen.getByTestId("site-settings-tax-save-btn"));
    await screen.findByText("税率已更新");
    expect(writes().map((r) => r.body)).toEqual([{ country_code: "us", rate: 7.5 }]);
  });

  it.each([
    ["５", 5],
    ["７。５", 7.5],
    ["１２．２５", 12.25],
  ])("takes the tax rate %j typed with a Chinese input method as %j", async (text, rate) => {
    open();
    await screen.findByTestId("site-settings-page");
    tab("销售区域");
    const input = (await screen.findByLabelText("税率 % (US)")) as HTMLInputElement;
    await waitFor(() => expect(input.value).toBe("8"));
    fireEvent.change(input, { target: { value: text } });
    expect(input.value).toBe(text);
    expect(screen.queryByText("请输入数字")).toBeNull();
    expect((screen.getByTestId("site-settings-tax-save-btn") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByTestId("site-settings-tax-save-btn"));
    await screen.findByText("税率已更新");
    expect(writes().map((r) => r.body)).toEqual([{ country_code: "us", rate }]);
  });

  it("says in Chinese that a tax rate is not a number, and sends nothing", async () => {
    open();
    await screen.findByTestId("site-settings-page");
    tab("销售区域");
    const input = (await screen.findByLabelText("税率 % (US)")) as HTMLInputElement;
    await waitFor(() => expect(input.value).toBe("8"));
    fireEvent.change(input, { target: { value: "１，５" } });
    expect(screen.getByText("请输入数字")).toBeTruthy();
    fireEvent.click(screen.getByTestId("site-settings-tax-save-btn"));
    expect(await screen.findByText("请输入 0–100 之间的税率")).toBeTruthy();
    expect(writes()).toEqual([]);
  });

  it("shows the verification reason, and the table's text for a known one", async () => {
    open();
    site.seed({ domainChecks: { "shop.example.com": { verified: false } } });
    await screen.findByTestId("site-settings-page");
    tab("域名 & DNS");
    const field = inputOf(await screen.findByTestId("site-settings-domain-input"));
    fireEvent.change(field, { target: { value: "shop_1.example.com" } });
    expect((screen.getByTestId("site-settings-bind-domain-btn") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "shop.example.com" } });
    fireEvent.click(screen.getByTestId("site-settings-bind-domain-btn"));
    await screen.findByText("DNS 配置指引");
    expect(screen.getByTestId("site-settings-domain-status").textContent).toBe("待验证 DNS");
    fireEvent.click(screen.getByTestId("site-settings-verify-domain-btn"));
    expect((await screen.findByTestId("site-settings-verify-reason")).textContent).toBe("验证未通过");
    site.seed({ domainChecks: { "shop.example.com": { verified: false, reason: "token_mismatch" } } });
    fireEvent.click(screen.getByTestId("site-settings-verify-domain-btn"));
    await screen.findByText("未找到匹配的 TXT 记录，请确认已按指引配置且 DNS 已生效");
    expect(screen.getByTestId("site-settings-domain-status").textContent).toBe("验证失败");
  });

  it("deletes only after confirming; cancel sends nothing, a failure keeps the dialog open", async () => {
    const deleted = open();
    await screen.findByTestId("site-settings-page");
    tab("危险操作");
    fireEvent.click(await screen.findByTestId("site-delete-btn"));
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("取消"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(writes()).toEqual([]);
    site.fail({ method: "DELETE", path: "/api/admin/stores/:id", status: 409, body: { error: "站点仍有未完成订单" }, times: 1 });
    fireEvent.click(screen.getByTestId("site-delete-btn"));
    fireEvent.click(await screen.findByTestId("site-delete-confirm-btn"));
    await within(screen.getByRole("dialog")).findByText("站点仍有未完成订单");
    expect(deleted).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("site-delete-confirm-btn"));
    await waitFor(() => expect(deleted).toHaveBeenCalledTimes(1));
  });
});

describe("extension console fields", () => {
  it("disables 添加 at maxItems, stores 0 for an emptied number and never writes through __proto__", async () => {
    const onSave = vi.fn(async () => ({}));
    const entry = {
      id: "ext_seo",
      displayName: "SEO",
      status: "active",
      settingsSchema: JSON.parse(
        '{"type":"object","properties":{"keywords":{"type":"array","maxItems":2,"items":{"type":"string"}},"weight":{"type":"number"},"__proto__":{"type":"string"}}}',
      ),
      values: { settings: { keywords: ["a", "b"], weight: 3 } },
    };
    renderSites(<ExtensionConsole extensions={[entry]} onSave={onSave} onSaveStarted={() => {}} onSaveFailed={() => {}} uiLanguage="zh-CN" labels={consoleLabels("zh-CN")} />);
    fireEvent.click(screen.getByRole("tab", { name: "基础设置" }));
    const add = await screen.findByTestId("extension-field-settings-keywords-add");
    expect((add as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(screen.getByTestId("extension-field-settings-keywords")).getAllByRole("button", { name: "删除" })[0]);
    await waitFor(() => expect((screen.getByTestId("extension-field-settings-keywords-add") as HTMLButtonElement).disabled).toBe(false));
    fireEvent.change(inputOf(screen.getByTestId("extension-field-settings-weight")), { target: { value: "" } });
    fireEvent.click(screen.getByTestId("extension-settings-save-ext_seo"));
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    expect(onSave.mock.calls[0]).toEqual(["ext_seo", { settings: { keywords: ["b"], weight: 0 }, content: {}, contentByLocale: { en: {} } }]);
    expect(screen.queryByTestId("extension-field-settings-__proto__")).toBeNull();
  });
});

describe("extension console while a save runs", () => {
  const SAVE = { method: "PATCH", path: "/api/admin/stores/:id/extensions/:ext/settings" };
  const brandExtension = {
    id: "ext_brand",
    displayName: "品牌",
    status: "active",
    locales: ["zh-CN", "en"],
    defaultLocale: "zh-CN",
    settingsSchema: { type: "object", properties: { slogan: { type: "string", title: "口号" }, accent: { type: "string", title: "主色" } } },
    contentSchema: { type: "object", properties: { headline: { type: "string", title: "标题" } } },
    values: { settings: { slogan: "山川", accent: "#5b7a47" }, content: { headline: "湖" }, contentByLocale: { "zh-CN": { headline: "湖" }, en: { headline: "Lake" } } },
  };
  const field = (name: string) => inputOf(screen.getByTestId(`extension-field-${name}`));
  const typeInto = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
  const saves = () => site.requests(SAVE);

  async function openConsole() {
    site.seed({ sites: [siteFixture(1)], extensionSettings: { site_1: [structuredClone(brandExtension)] } });
    useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
    renderSites(<SiteSettings siteId="site_1" onSiteDeleted={() => {}} />);
    await screen.findByTestId("site-settings-page");
    tab("扩展设置");
    fireEvent.click(await screen.findByRole("tab", { name: "基础设置" }));
    await waitFor(() => expect(field("settings-slogan").value).toBe("山川"));
  }

  it("keeps what was typed after the save started, a field changed back included, and takes the service's values elsewhere", async () => {
    await openConsole();
    typeInto("settings-slogan", "新口号");
    const held = site.hold(SAVE);
    // The service keeps the slogan in its own form.
    site.answer({ ...SAVE, status: 200, body: { values: { settings: { slogan: "新口号！", accent: "#5b7a47" }, content: { headline: "湖" }, contentByLocale: { "zh-CN": { headline: "湖" }, en: { headline: "Lake" } } } }, times: 1 });
    fireEvent.click(screen.getByTestId("extension-settings-save-ext_brand"));
    await held.reached;
    typeInto("settings-accent", "#112233");
    held.release();
    await screen.findByText("扩展设置已保存");
    expect(field("settings-slogan").value).toBe("新口号！");
    expect(field("settings-accent").value).toBe("#112233");

    // Changed back to the stored value while the next save sends another one.
    const second = site.hold(SAVE);
    fireEvent.click(screen.getByTestId("extension-settings-save-ext_brand"));
    await second.reached;
    typeInto("settings-accent", "#5b7a47");
    second.release();
    await waitFor(() => expect(saves()).toHaveLength(2));
    await screen.findByText("扩展设置已保存");
    expect((saves()[1].body as { settings: unknown }).settings).toEqual({ slogan: "新口号！", accent: "#112233" });
    expect(field("settings-accent").value).toBe("#5b7a47");
    expect(field("settings-slogan").value).toBe("新口号！");
  });

  it("keeps every change and the chosen content language after a failed save and a new token's list", async () => {
    await openConsole();
    typeInto("settings-slogan", "新口号");
    fireEvent.click(screen.getByRole("tab", { name: "内容设置" }));
    fireEvent.click(await screen.findByRole("tab", { name: "en" }));
    await waitFor(() => expect(field("content-headline").value).toBe("Lake"));
    typeInto("content-headline", "Lakes");
    site.fail({ ...SAVE, status: 500, body: { error: "扩展服务不可用" }, times: 1 });
    fireEvent.click(screen.getByTestId("extension-settings-save-ext_brand"));
    expect((await screen.findByTestId("extension-settings-message")).textContent).toBe("扩展服务不可用");
    // Someone else changed the accent meanwhile; a new token's list brings it.
    site.state.extensionSettings.site_1[0].values = { ...brandExtension.values, settings: { slogan: "山川", accent: "#000000" } };
    act(() => useAuthStore.setState({ token: `${testToken()}-renewed` }));
    fireEvent.click(screen.getByRole("tab", { name: "基础设置" }));
    await waitFor(() => expect(field("settings-accent").value).toBe("#000000"));
    expect(field("settings-slogan").value).toBe("新口号");
    fireEvent.click(screen.getByRole("tab", { name: "内容设置" }));
    expect(screen.getByRole("tab", { name: "en" }).getAttribute("aria-selected")).toBe("true");
    expect(field("content-headline").value).toBe("Lakes");
  });
});
