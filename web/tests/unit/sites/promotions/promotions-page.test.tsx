import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PromotionsPage } from "../../../../src/features/sites/promotions/PromotionsPage";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { regionFixture } from "../../../fakes/site/routes/catalogue";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache } from "../../support/request-cache";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const C = "/api/admin/commerce";
const inputOf = (testId: string) => {
  const element = screen.getByTestId(testId);
  return (element.tagName === "INPUT" ? element : element.querySelector("input")) as HTMLInputElement;
};
const typeInto = (testId: string, text: string) => fireEvent.change(inputOf(testId), { target: { value: text } });
const writes = () => site.log.filter((r) => r.method !== "GET");

beforeEach(() => {
  site.seed({
    sites: [siteFixture(1)],
    regions: [regionFixture("reg_us", "北美", "USD")],
    campaigns: [{ id: "camp_jul", name: "七月大促", campaign_identifier: "jul", starts_at: "2026-07-01T00:00:00.000Z", ends_at: null, budget: { type: "usage", limit: 100, used: 3 } }],
    promotions: [
      { id: "promo_off", code: "OFF5", type: "standard", status: "active", campaign_id: "camp_jul", application_method: { type: "fixed", value: 550, currency_code: "usd", target_type: "order" } },
      { id: "promo_gift", code: "GIFT", type: "buyget", status: "draft", campaign_id: null, application_method: { type: "percentage", value: 100, target_type: "items", buy_rules_min_quantity: 2, apply_to_quantity: 1 } },
    ],
  });
  useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
});
afterEach(() => vi.restoreAllMocks());

describe("promotions page", () => {
  it("pages through more promotions than one page holds, and shows no control for one page", async () => {
    const many = Array.from({ length: 25 }, (_, i) => ({ id: `promo_${i}`, code: `CODE${i}`, type: "standard", status: "active", application_method: { type: "percentage", value: 10, target_type: "order" } }));
    site.seed({ promotions: many });
    const view = renderInCache(<PromotionsPage />);
    await waitFor(() => expect(screen.getAllByTestId("promotion-row")).toHaveLength(20));
    expect(screen.getByTestId("promotions-count").textContent).toBe("共 25 个促销");
    expect(screen.getByTestId("promotions-paging-label").textContent).toBe("第 1 / 2 页");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await waitFor(() => expect(screen.getAllByTestId("promotion-row")).toHaveLength(5));
    expect(screen.getByTestId("promotions-paging-label").textContent).toBe("第 2 / 2 页");
    expect(screen.getAllByTestId("promotion-row")[0].textContent).toContain("CODE20");
    view.unmount();
    site.seed({ promotions: many.slice(0, 3) });
    renderInCache(<PromotionsPage />);
    await waitFor(() => expect(screen.getAllByTestId("promotion-row")).toHaveLength(3));
    expect(screen.queryByTestId("promotions-count")).toBeNull();
    expect(screen.queryByTestId("promotions-paging")).toBeNull();
  });

  it("lists promotions and campaigns with their display rules", async () => {
    renderInCache(<PromotionsPage />);
    const rows = await screen.findAllByTestId("promotion-row");
    expect([...rows[0].querySelectorAll("td")].map((c) => c.textContent)).toEqual(["OFF5", "固定金额", "订单", "USD 5.50", "七月大促", "进行中", "停用编辑删除"]);
    expect([...rows[1].querySelectorAll("td")].map((c) => c.textContent)).toEqual(["GIFT", "买赠", "商品", "买2赠1", "—", "草稿", "启用编辑删除"]);
    fireEvent.click(screen.getByRole("tab", { name: "营销活动" }));
    const campaign = await screen.findByTestId("campaign-row");
    expect([...campaign.querySelectorAll("td")].map((c) => c.textContent)).toEqual(["七月大促", "jul", "2026-07-01 ~ —", "3/100 次", "1", "删除"]);
    expect(site.requests({ method: "GET", path: `${C}/products` })[0].query).toBe("?limit=100&offset=0");
  });

  it("refuses an invalid value with nothing sent, then creates a trimmed upper-case code", async () => {
    renderInCache(<PromotionsPage />);
    fireEvent.click(await screen.findByTestId("new-promotion-btn"));
    typeInto("promotion-code-input", " summer10 ");
    typeInto("promotion-value-input", "150");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    expect((await screen.findByTestId("page-message")).textContent).toBe("请输入有效的折扣值：请输入大于 0、不超过 100 的数");
    expect(screen.getByTestId("promotion-value-input").getAttribute("aria-invalid")).toBe("true");
    expect(writes()).toEqual([]);
    typeInto("promotion-value-input", "15");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    await waitFor(() => expect(screen.queryByTestId("promotion-form")).toBeNull());
    expect(writes()[0].body).toEqual({ type: "standard", code: "SUMMER10", status: "active", application_method: { type: "percentage", target_type: "order", value: 15, allocation: "across" } });
  });

  it("edits a buy-get sending only code and campaign, and toggles its status", async () => {
    renderInCache(<PromotionsPage />);
    const [, gift] = await screen.findAllByTestId("promotion-row");
    fireEvent.click(within(gift).getByRole("button", { name: "编辑" }));
    typeInto("promotion-value-input", "30");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    await waitFor(() => expect(screen.queryByTestId("promotion-form")).toBeNull());
    expect(writes().map((r) => [r.path, r.body])).toEqual([[`${C}/promotions/promo_gift`, { code: "GIFT", campaign_id: null }]]);
    fireEvent.click(within((await screen.findAllByTestId("promotion-row"))[1]).getByRole("button", { name: "启用" }));
    await waitFor(() => expect(site.state.promotions[1].status).toBe("active"));
    expect(writes()[1].body).toEqual({ status: "active" });
  });

  it("refuses a 0 usage limit under its field, and creates a campaign ending with its last day, without a budget for an empty limit", async () => {
    renderInCache(<PromotionsPage />);
    fireEvent.click(await screen.findByRole("tab", { name: "营销活动" }));
    fireEvent.click(await screen.findByTestId("new-campaign-btn"));
    typeInto("campaign-name-input", "双十一");
    typeInto("campaign-identifier-input", "d11");
    typeInto("campaign-end-input", "2026-11-11");
    typeInto("budget-limit-input", "0");
    expect(screen.getByTestId("budget-limit-input").getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("请输入不小于 1 的整数")).toBeTruthy();
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    expect((await screen.findByTestId("page-message")).textContent).toBe("使用次数上限：请输入不小于 1 的整数");
    expect(writes()).toEqual([]);
    typeInto("budget-limit-input", "");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    await waitFor(() => expect(screen.getAllByTestId("campaign-row")).toHaveLength(2));
    expect(writes()[0].body).toEqual({ name: "双十一", campaign_identifier: "d11", starts_at: null, ends_at: "2026-11-11T23:59:59.999Z" });
    expect(screen.getAllByTestId("campaign-row")[1].textContent).toContain("不限");
  });

  it("shows a failed load with a way to load again, and a failed side list as such, never as an empty one", async () => {
    site.fail({ method: "GET", path: `${C}/campaigns`, status: 500, times: 1 });
    site.fail({ method: "GET", path: `${C}/regions`, status: 503, body: { message: "区域服务维护中" }, times: 1 });
    site.fail({ method: "GET", path: `${C}/promotions`, status: 502, body: { error: "促销服务不可用" }, times: 1 });
    renderInCache(<PromotionsPage />);
    await waitFor(() =>
      expect(screen.getAllByTestId("load-failure-text").map((line) => line.textContent)).toEqual(["销售区域加载失败：区域服务维护中", "促销服务不可用"]),
    );
    expect(screen.queryByText("暂无促销")).toBeNull();
    const [regionsRetry, promotionsRetry] = screen.getAllByTestId("load-retry");
    fireEvent.click(promotionsRetry);
    await screen.findAllByTestId("promotion-row");
    fireEvent.click(regionsRetry);
    await waitFor(() => expect(screen.queryByText(/销售区域加载失败/)).toBeNull());
    fireEvent.click(screen.getByRole("tab", { name: "营销活动" }));
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("营销活动加载失败");
    expect(screen.queryByText("暂无营销活动")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("campaign-row");
  });
});
