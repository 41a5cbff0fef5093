import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CheckoutReadinessBanner } from "../../../../src/features/sites/checkout/CheckoutReadinessBanner";
import { providerLook, shippingPriceText, siteRegion, toggledProviders } from "../../../../src/features/sites/checkout/checkout-model";
import { PaymentsPage } from "../../../../src/features/sites/checkout/PaymentsPage";
import { ShippingPage } from "../../../../src/features/sites/checkout/ShippingPage";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { regionFixture } from "../../../fakes/site/routes/catalogue";
import { useAuthStore } from "../../../../src/features/auth/stores/auth-store";
import { testToken, useFakeSite } from "../../support/fake-site";
import { renderSites } from "../../support/render-sites";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const enter = (overrides: Record<string, unknown> = {}) => {
  const record = siteFixture(1, overrides);
  site.seed({ sites: [record] });
  useActiveSiteStore.getState().enterSite("site_1", record as never);
};
const region = (id: string, providers: string[]) => ({ ...regionFixture(id, `区域 ${id}`, "usd"), payment_providers: providers.map((p) => ({ id: p })) });
const regionPosts = () => site.log.filter((r) => r.method === "POST" && r.path.startsWith("/api/admin/commerce/regions/")).map((r) => [r.path, r.body]);

describe("checkout texts and rules", () => {
  it.each([
    [1000, "eur", "EUR 10.00"],
    [0, "usd", "免运费"],
    [null, "usd", "—"],
    [250, "", "USD 2.50"],
  ])("price %j %j is %j", (amount, currency, text) => expect(shippingPriceText(amount, currency)).toBe(text));

  it.each([
    ["pp_system_default", "系统默认支付"],
    ["pp_stripe_stripe", "Stripe"],
    ["pp_adyen_adyen", "第三方支付"],
    ["constructor", "第三方支付"],
  ])("provider %s is named %s", (id, name) => expect(providerLook(id).name).toBe(name));

  it("toggling appends at the end or removes; the site's region is its own, else the first", () => {
    expect(toggledProviders(["pp_system_default"], "pp_stripe_stripe")).toEqual(["pp_system_default", "pp_stripe_stripe"]);
    expect(toggledProviders(["pp_system_default", "pp_stripe_stripe"], "pp_system_default")).toEqual(["pp_stripe_stripe"]);
    const regions = [{ id: "a" }, { id: "b" }].map((r) => ({ ...r, name: "", currency_code: "", countries: [], providerIds: [] }));
    expect(siteRegion(regions, { region_id: "b" } as never)?.id).toBe("b");
    expect(siteRegion(regions, { region_id: null } as never)?.id).toBe("a");
    expect(siteRegion([], null)).toBeNull();
  });
});

describe("readiness banner", () => {
  it("is hidden after a failed first load and when ready", async () => {
    enter();
    site.fail({ path: "/api/admin/stores/:id/checkout-readiness", status: 500, body: { error: "boom" }, times: 1 });
    const first = renderSites(<CheckoutReadinessBanner siteId="site_1" />);
    await waitFor(() => expect(site.log.some((r) => r.path.endsWith("/checkout-readiness"))).toBe(true));
    await waitFor(() => expect(first.container.textContent).toBe(""));
    first.unmount();
    site.seed({ regions: [region("reg_1", ["pp_system_default"])], shippingMethods: { site_1: [{ id: "so_1", name: "标准" }] } });
    const ready = renderSites(<CheckoutReadinessBanner siteId="site_1" />);
    await waitFor(() => expect(site.log.filter((r) => r.path.endsWith("/checkout-readiness"))).toHaveLength(2));
    expect(ready.container.textContent).toBe("");
  });

  it("offers go-to buttons only for failing checks with a handler; initialising to ready hides it", async () => {
    enter();
    site.seed({ shippingMethods: { site_1: [{ id: "so_1", name: "标准" }] } });
    const goPayments = vi.fn();
    const view = renderSites(<CheckoutReadinessBanner siteId="site_1" onGoPayments={goPayments} />);
    const banner = await screen.findByTestId("checkout-readiness-banner");
    expect(within(banner).queryByText("前往配送设置")).toBeNull();
    fireEvent.click(within(banner).getByText("前往支付设置"));
    expect(goPayments).toHaveBeenCalledTimes(1);
    expect(within(screen.getByTestId("readiness-shipping")).getByText("已就绪")).toBeTruthy();
    fireEvent.click(within(banner).getByText("一键初始化结账配置"));
    await waitFor(() => expect(screen.queryByTestId("checkout-readiness-banner")).toBeNull());
    expect(view.container.textContent).toBe("");
  });
});

describe("readiness banner when the readiness it shows is loaded again", () => {
  const READINESS = "/api/admin/stores/:id/checkout-readiness";
  let renewals = 0;
  /** A new token: the banner loads the readiness again. */
  const renewToken = () => act(() => useAuthStore.setState({ token: `${testToken()}-renewed-${(renewals += 1)}` }));
  const line = () => within(screen.getByTestId("checkout-readiness-banner")).queryByRole("alert")?.textContent ?? null;
  const readinessAsked = () => site.requests({ method: "GET", path: READINESS }).length;

  it("shows the latest failure in the card, of a reload or of the initialisation, and none once a reload answers", async () => {
    enter();
    renderSites(<CheckoutReadinessBanner siteId="site_1" />);
    await screen.findByTestId("checkout-readiness-banner");
    expect(line()).toBeNull();

    site.fail({ method: "GET", path: READINESS, status: 500, body: { error: "readiness db down" }, times: 1 });
    renewToken();
    await waitFor(() => expect(line()).toBe("readiness db down"));
    expect(within(screen.getByTestId("readiness-payment")).getByText("待配置")).toBeTruthy();

    // An initialisation clears the reload's failure; its own failure takes the line.
    site.fail({ method: "POST", path: READINESS, status: 500, body: { error: "初始化服务不可用" }, times: 1 });
    const initialising = site.hold({ method: "POST", path: READINESS });
    fireEvent.click(screen.getByText("一键初始化结账配置"));
    await initialising.reached;
    expect(line()).toBeNull();
    initialising.release();
    await waitFor(() => expect(line()).toBe("初始化服务不可用"));

    // A later reload's failure is the latest.
    site.fail({ method: "GET", path: READINESS, status: 500, raw: "", statusText: "Internal Server Error", times: 1 });
    renewToken();
    // A reply without the service's words reads in the card's own.
    await waitFor(() => expect(line()).toBe("加载结账状态失败"));

    // While a reload runs the line is empty; its answer shows without a failure.
    const asked = readinessAsked();
    const reload = site.hold({ method: "GET", path: READINESS });
    renewToken();
    await reload.reached;
    await waitFor(() => expect(line()).toBeNull());
    reload.release();
    await waitFor(() => expect(readinessAsked()).toBe(asked + 1));
    await waitFor(() => expect(line()).toBeNull());
    expect(screen.getByTestId("checkout-readiness-banner")).toBeTruthy();
  });
});

describe("payments", () => {
  it("sends the region's whole provider list, appending and then removing", async () => {
    enter({ region_id: "reg_1" });
    site.seed({ regions: [region("reg_0", []), region("reg_1", ["pp_system_default"])] });
    renderSites(<PaymentsPage />);
    const stripe = await screen.findByTestId("provider-pp_stripe_stripe");
    expect(screen.getByText("配置顾客结账时可使用的支付方式 · 销售区域：区域 reg_1")).toBeTruthy();
    fireEvent.click(within(stripe).getByText("连接"));
    await waitFor(() => expect(screen.getByTestId("provider-pp_stripe_stripe").getAttribute("data-connected")).toBe("true"));
    fireEvent.click(within(screen.getByTestId("provider-pp_system_default")).getByText("断开"));
    await waitFor(() => expect(screen.getByTestId("provider-pp_system_default").getAttribute("data-connected")).toBe("false"));
    expect(regionPosts()).toEqual([
      ["/api/admin/commerce/regions/reg_1", { payment_providers: ["pp_system_default", "pp_stripe_stripe"] }],
      ["/api/admin/commerce/regions/reg_1", { payment_providers: ["pp_stripe_stripe"] }],
    ]);
  });

  it("runs quick toggles one after another, each from the list the previous one left", async () => {
    enter({ region_id: "reg_1" });
    site.seed({ regions: [region("reg_1", [])] });
    renderSites(<PaymentsPage />);
    await screen.findByText("尚未连接支付方式");
    fireEvent.click(within(screen.getByTestId("provider-pp_system_default")).getByText("连接"));
    fireEvent.click(within(screen.getByTestId("provider-pp_paypal_paypal")).getByText("连接"));
    await waitFor(() => expect(screen.getByTestId("provider-pp_paypal_paypal").getAttribute("data-connected")).toBe("true"));
    expect(regionPosts().map(([, body]) => body)).toEqual([
      { payment_providers: ["pp_system_default"] },
      { payment_providers: ["pp_system_default", "pp_paypal_paypal"] },
    ]);
  });

  it("shows providers that failed to load as the failure, not as nothing connected, and loads them again on request", async () => {
    enter({ region_id: "reg_1" });
    site.seed({ regions: [region("reg_1", ["pp_system_default"])] });
    site.fail({ method: "GET", path: "/api/admin/commerce/payments/payment-providers", status: 500, body: { error: "支付服务维护中" }, times: 1 });
    renderSites(<PaymentsPage />);
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("支付服务维护中");
    expect(screen.queryByText("尚未连接支付方式")).toBeNull();
    expect(screen.queryByText("暂无可用的支付服务")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    expect((await screen.findByTestId("provider-pp_system_default")).getAttribute("data-connected")).toBe("true");
  });

  it("without a region shows the region message and sends nothing", async () => {
    enter({ region_id: null });
    renderSites(<PaymentsPage />);
    fireEvent.click(within(await screen.findByTestId("provider-pp_stripe_stripe")).getByText("连接"));
    await screen.findByText("销售区域尚未就绪，请先在概览点击「一键初始化结账配置」");
    expect(regionPosts()).toEqual([]);
  });
});

describe("shipping", () => {
  it("adds the default method and shows its price", async () => {
    enter();
    renderSites(<ShippingPage />);
    await screen.findByText("尚未配置配送方式");
    fireEvent.click(screen.getAllByText("添加默认配送")[0]);
    const table = await screen.findByRole("grid", { name: "shipping methods" });
    expect(within(table).getByText("标准配送")).toBeTruthy();
    expect(within(table).getByText("固定运费")).toBeTruthy();
    expect(within(table).getByText("USD 10.00")).toBeTruthy();
    expect(screen.queryByText("尚未配置配送方式")).toBeNull();
  });
});
