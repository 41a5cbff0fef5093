import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { useSiteWizardStore } from "../../../src/features/sites/stores/site-wizard-store";
import { RegionPicker } from "../../../src/features/sites/wizard/RegionPicker";
import { SiteCreationWizard } from "../../../src/features/sites/wizard/SiteCreationWizard";
import { useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();
beforeEach(() => useSiteWizardStore.getState().reset());

function wizard() {
  const onPublishSuccess = vi.fn();
  renderSites(<SiteCreationWizard onPublishSuccess={onPublishSuccess} />);
  return onPublishSuccess;
}

const chip = (label: string) => screen.getAllByTestId("wizard-step-chip").find((c) => c.textContent?.endsWith(label))!;
const next = () => screen.getByTestId("wizard-next-btn");
/** The kit marks a disabled select on its wrapper, a disabled button on itself. */
const isDisabled = (element: HTMLElement) =>
  element.hasAttribute("disabled") || element.closest("[data-disabled]")?.getAttribute("data-disabled") === "true";

async function pickOption(testId: string, name: string) {
  fireEvent.click(screen.getByTestId(testId));
  fireEvent.click(await screen.findByRole("option", { name }));
}

describe("creation wizard", () => {
  it("loads the home templates; next waits for a choice, the chips jump without checks", async () => {
    wizard();
    const cards = await screen.findAllByTestId("template-card");
    expect(cards.map((c) => within(c).getAllByText(/./)[0].textContent)).toContain("户外");
    expect(site.requests({ path: "/api/admin/templates" })[0].query).toBe("?category=home");
    expect(isDisabled(next())).toBe(true);
    fireEvent.click(chip("预览发布"));
    fireEvent.click(await screen.findByTestId("create-site-btn"));
    expect(await screen.findByText("请完成模板选择与站点配置")).toBeTruthy();
    expect(site.requests({ method: "POST", path: "/api/admin/stores" })).toEqual([]);
    expect(screen.getByText("选择模板后预览成品站外观")).toBeTruthy();
    expect(chip("选择模板").textContent).toBe("✓ 选择模板");
  });

  it("shows a template whose picture cannot be loaded with the placeholder, its category chip clear of it", async () => {
    site.seed({ templates: [{ id: "tpl_broken", name: "Solvane", category: "home", description: "", thumbnail: { url: "/templates/missing.png" } }] });
    wizard();
    const card = await screen.findByTestId("template-card");
    expect(within(card).queryByTestId("template-placeholder")).toBeNull();
    fireEvent.error(card.querySelector("img")!);
    expect(card.querySelector("img")).toBeNull();
    expect(within(card).getByTestId("template-placeholder").textContent).toBe("Solvane");
    expect(within(card).getByTestId("template-category").textContent).toBe("美妆");
  });

  it("creates the site from the chosen template, name and skipped region, and hands it over", async () => {
    const onPublishSuccess = wizard();
    const pyxo = (await screen.findAllByTestId("template-card")).find((c) => c.textContent?.includes("Pyxo"))!;
    fireEvent.click(pyxo);
    expect(within(pyxo).getByText("已选择")).toBeTruthy();
    fireEvent.click(next());
    fireEvent.change(screen.getByTestId("site-name-input").querySelector("input") ?? screen.getByTestId("site-name-input"), { target: { value: "Pyxo 数码旗舰店" } });
    await waitFor(() => expect(isDisabled(next())).toBe(false));
    fireEvent.click(next());
    fireEvent.click(await screen.findByTestId("region-skip-btn"));
    expect(await screen.findByTestId("region-skipped")).toBeTruthy();
    fireEvent.click(next());
    expect(screen.getByTestId("template-preview-phone")).toBeTruthy();
    expect(screen.getByText("确认 Pyxo 独立站外观后一键发布")).toBeTruthy();
    fireEvent.click(screen.getByTestId("create-site-btn"));
    await waitFor(() => expect(onPublishSuccess).toHaveBeenCalledOnce());
    const [request] = site.requests({ method: "POST", path: "/api/admin/stores" });
    expect(Object.entries(request.body as object)).toEqual([
      ["name", "Pyxo 数码旗舰店"],
      ["theme", "modern"],
      ["templateId", "tpl_pyxo"],
      ["country_code", "us"],
      ["currency_code", "usd"],
    ]);
    const created = onPublishSuccess.mock.calls[0][0];
    expect(created).toMatchObject({ id: "site_101", system_hostname: "pyxo.korvex.localhost", primary_url: "http://pyxo.korvex.localhost:3100" });
    expect(await screen.findByText("站点已发布，可通过域名访问")).toBeTruthy();
    expect(screen.getByText("pyxo.korvex.localhost")).toBeTruthy();
  });

  it("shows the service's message when creation fails and keeps what was typed", async () => {
    site.fail({ method: "POST", path: "/api/admin/stores", status: 409, body: { error: "站点名称已存在" }, times: 1 });
    act(() => {
      const store = useSiteWizardStore.getState();
      store.setSelectedTemplate({ id: "tpl_kestrow", name: "砚川 Kestrow", description: "", theme_compatibility: ["outdoor"] });
      store.setSiteName("砚川");
      store.setDescription("户外");
      store.setSection("预览发布");
    });
    const onPublishSuccess = wizard();
    fireEvent.click(await screen.findByTestId("create-site-btn"));
    expect(await screen.findByText("站点名称已存在")).toBeTruthy();
    expect(useSiteWizardStore.getState().siteName).toBe("砚川");
    fireEvent.click(screen.getByTestId("create-site-btn"));
    await waitFor(() => expect(onPublishSuccess).toHaveBeenCalledOnce());
    const bodies = site.requests({ method: "POST", path: "/api/admin/stores" }).map((r) => r.body as Record<string, unknown>);
    expect(bodies[1]).toMatchObject({ theme: "outdoor", description: "户外" });
  });

  it("shows templates that cannot be loaded as a failure with a way to load again, and cannot go on meanwhile", async () => {
    site.fail({ path: "/api/admin/templates", status: 500, body: {}, times: 1 });
    wizard();
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("加载失败");
    expect(screen.queryByText("暂无可用模板")).toBeNull();
    expect(isDisabled(next())).toBe(true);
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findAllByTestId("template-card");
  });

  it("without templates says so and cannot go on", async () => {
    site.seed({ templates: [] });
    wizard();
    expect(await screen.findByText("暂无可用模板")).toBeTruthy();
    expect(isDisabled(next())).toBe(true);
  });

  it("without a token shows only its sign-in line", () => {
    useAuthStore.setState({ token: null });
    wizard();
    expect(screen.getByText("请先登录以使用建站向导")).toBeTruthy();
    expect(site.log).toEqual([]);
  });
});

describe("region", () => {
  it("skipping locks the picker on us/usd; manual choice unlocks it and a country alone keeps usd", async () => {
    act(() => {
      useSiteWizardStore.getState().setRegionCountryCode("cn");
      useSiteWizardStore.getState().setSection("销售区域");
    });
    wizard();
    await screen.findByTestId("region-country-select");
    fireEvent.click(screen.getByTestId("region-skip-btn"));
    await waitFor(() => expect(useSiteWizardStore.getState()).toMatchObject({ regionSkipped: true, regionCountryCode: "us", regionCurrencyCode: "usd" }));
    expect(isDisabled(screen.getByTestId("region-country-select"))).toBe(true);
    fireEvent.click(screen.getByText("改为手动选择"));
    await waitFor(() => expect(isDisabled(screen.getByTestId("region-country-select"))).toBe(false));
    await pickOption("region-country-select", "德国 (DE)");
    expect(useSiteWizardStore.getState()).toMatchObject({ regionSkipped: false, regionCountryCode: "de", regionCurrencyCode: "usd" });
    expect(screen.getByText("当前：德国")).toBeTruthy();
    expect(screen.getByText("当前：USD · 美元")).toBeTruthy();
  });

  it.each([
    ["the service's message", () => site.fail({ path: "/api/admin/region-options", status: 503, body: { message: "区域服务维护中" } }), "区域服务维护中"],
    ["an empty reply", () => site.seed({ regionOptions: { countries: [], currencies: [] } }), "无法加载销售区域"],
  ])("the picker shows %s", async (_name, arrange, text) => {
    arrange();
    renderSites(<RegionPicker value={{ country_code: "us", currency_code: "usd" }} onChange={() => {}} />);
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
