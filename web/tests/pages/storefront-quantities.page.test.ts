// A quantity is what the user typed, or nothing is sent: a number outside a storefront field's
// range, or with more decimals than it holds, is refused under the field in the interface's words
// and the confirm sends nothing; a number it takes goes out as typed, never clamped or rounded.
// In Chromium against the fake site service with the demo's tea shop.

import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";
import type { PathPattern } from "../fakes/site/router";
import type { LoggedSiteRequest } from "../fakes/site/server";
import type { Json } from "../fakes/site/state";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

async function enter(page: Page, section: string) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

const body = (request: LoggedSiteRequest) => request.body as Json;

interface Case {
  name: string;
  typed: string;
  open(page: Page): Promise<Locator>;
  confirm(page: Page): Promise<void>;
  sends: PathPattern & { method: string };
  /** The number the request carries for the field (undefined: the request does not carry it). */
  sent(request: LoggedSiteRequest): unknown;
  /** The typed number as the request carries it, or the words under the field that refuse it. */
  want: unknown;
}

const inventory = (typed: string, want: unknown): Case => ({
  name: `库存 在库数量 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "inventory");
    await page.getByTestId("inventory-row").first().getByRole("button", { name: "编辑" }).click();
    return page.getByTestId("inventory-form").getByLabel("在库数量");
  },
  confirm: (page) => page.getByTestId("inventory-form").getByTestId("form-submit-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/inventory-items/:id/location-levels/*" },
  sent: (request) => body(request).stocked_quantity,
  want,
});

const buyGet = (label: string, key: string, typed: string, want: unknown): Case => ({
  name: `新建买赠 ${label} ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "promotions");
    await page.getByTestId("new-promotion-btn").click();
    const form = page.getByTestId("promotion-form");
    await form.getByLabel("优惠码").fill("GIFT");
    const choose = async (select: RegExp, option: string) => {
      await form.getByRole("button", { name: select }).click();
      await page.getByRole("option", { name: option, exact: true }).click();
      await page.getByRole("listbox").waitFor({ state: "detached" });
      await expect.poll(() => form.getByRole("button", { name: select }).textContent()).toContain(option);
    };
    await choose(/促销类型/, "买 X 赠 Y");
    await choose(/购买商品/, "正山小种");
    await choose(/赠送商品/, "白瓷品茗杯");
    return form.getByLabel(label, { exact: true });
  },
  confirm: (page) => page.getByTestId("promotion-form").getByTestId("form-submit-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/promotions" },
  sent: (request) => (body(request).application_method as Json | undefined)?.[key],
  want,
});

const usageLimit = (typed: string, want: unknown): Case => ({
  name: `新建营销活动 使用次数上限 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "promotions");
    await page.getByRole("tab", { name: "营销活动" }).click();
    await page.getByTestId("new-campaign-btn").click();
    const form = page.getByTestId("campaign-form");
    await form.getByLabel("活动名称").fill("夏茶节");
    await form.getByLabel("活动标识(唯一)").fill("summer-tea");
    return form.getByLabel("使用次数上限");
  },
  confirm: (page) => page.getByTestId("campaign-form").getByTestId("form-submit-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/campaigns" },
  sent: (request) => (body(request).budget as Json | undefined)?.limit,
  want,
});

const detailPrice = (typed: string, want: unknown): Case => ({
  name: `商品详情 变体价格(USD) ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "products");
    await page.getByTestId("product-row").filter({ hasText: "正山小种" }).getByRole("button", { name: "查看详情" }).click();
    return page.getByTestId("variant-row").first().getByTestId("price-usd");
  },
  confirm: (page) => page.getByTestId("save-product-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/products/:id" },
  sent: (request) => {
    const [first] = body(request).variants as Json[];
    return (first.prices as Json[]).find((p) => p.currency_code === "usd")?.amount;
  },
  want,
});

const editDiscount = (typed: string, want: unknown): Case => ({
  name: `编辑促销 折扣百分比 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "promotions");
    await page.getByTestId("promotion-row").first().getByRole("button", { name: "编辑" }).click();
    return page.getByTestId("promotion-form").getByLabel("折扣百分比");
  },
  confirm: (page) => page.getByTestId("promotion-form").getByTestId("form-submit-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/promotions/:id" },
  sent: (request) => (body(request).application_method as Json | undefined)?.value,
  want,
});

const newFixedDiscount = (typed: string, want: unknown): Case => ({
  name: `新建促销 固定金额 折扣金额 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "promotions");
    await page.getByTestId("new-promotion-btn").click();
    const form = page.getByTestId("promotion-form");
    await form.getByLabel("优惠码").fill("TEA5");
    await form.getByRole("button", { name: /折扣类型/ }).click();
    await page.getByRole("option", { name: "固定金额", exact: true }).click();
    await page.getByRole("listbox").waitFor({ state: "detached" });
    return form.getByTestId("promotion-value-input");
  },
  confirm: (page) => page.getByTestId("promotion-form").getByTestId("form-submit-btn").click(),
  sends: { method: "POST", path: "/api/admin/commerce/promotions" },
  sent: (request) => (body(request).application_method as Json | undefined)?.value,
  want,
});

const refund = (typed: string, want: unknown): Case => ({
  name: `退款 退款金额 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "orders");
    await page.getByText("ORD-001005", { exact: true }).click();
    await page.getByTestId("order-action-refund").click();
    return page.getByRole("dialog").getByLabel("退款金额");
  },
  confirm: (page) => page.getByRole("dialog").getByRole("button", { name: "确认退款" }).click(),
  sends: { method: "POST", path: "/api/admin/commerce/payments/:id/refund" },
  sent: (request) => body(request).amount,
  want,
});

const fulfilQuantity = (typed: string, want: unknown): Case => ({
  name: `发货 「正山小种」(2 件) 的数量 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "orders");
    await page.getByText("ORD-001003", { exact: true }).click();
    await page.getByTestId("order-action-fulfill").click();
    return page.getByRole("dialog").getByLabel("「正山小种」的数量");
  },
  confirm: (page) => page.getByRole("dialog").getByRole("button", { name: "确认发货" }).click(),
  sends: { method: "POST", path: "/api/admin/commerce/orders/:id/fulfillments" },
  sent: (request) => ((body(request).items as Json[]).find((item) => item.id === "item_3_2") as Json | undefined)?.quantity,
  want,
});

const taxRate = (typed: string, want: unknown): Case => ({
  name: `站点设置 税率 ${JSON.stringify(typed)}`,
  typed,
  async open(page) {
    await enter(page, "settings");
    await page.getByRole("tab", { name: "销售区域" }).click();
    return page.getByTestId("site-settings-tax-rate-input");
  },
  confirm: (page) => page.getByTestId("site-settings-tax-save-btn").click(),
  sends: { method: "PATCH", path: "/api/admin/stores/:id/tax" },
  sent: (request) => body(request).rate,
  want,
});

const refused = (words: string) => ({ refused: words });

const cases: Case[] = [
  inventory("-5", refused("请输入不小于 0 的整数")),
  inventory("3.9", refused("请输入不小于 0 的整数")),
  inventory("7", 7),
  buyGet("最低购买数量", "buy_rules_min_quantity", "0", refused("请输入不小于 1 的整数")),
  buyGet("最低购买数量", "buy_rules_min_quantity", "2.5", refused("请输入不小于 1 的整数")),
  buyGet("赠送数量(免费件数)", "apply_to_quantity", "-3", refused("请输入不小于 1 的整数")),
  buyGet("赠送数量(免费件数)", "apply_to_quantity", "2", 2),
  usageLimit("-5", refused("请输入不小于 1 的整数")),
  usageLimit("0", refused("请输入不小于 1 的整数")),
  detailPrice("99999999999999999999", refused("金额过大")),
  detailPrice("19.999", refused("最多两位小数")),
  detailPrice("19.99", 1999),
  editDiscount("0", refused("请输入大于 0、不超过 100 的数")),
  newFixedDiscount("0.001", refused("最多两位小数")),
  newFixedDiscount("99999999999999999999", refused("金额过大")),
  newFixedDiscount("0.05", 5),
  refund("19.999", refused("最多两位小数")),
  fulfilQuantity("5", refused("请输入 1 到 2 之间的整数")),
  fulfilQuantity("0", refused("请输入 1 到 2 之间的整数")),
  fulfilQuantity("1", 1),
  taxRate("100.0000000000000001", refused("请输入 0–100 之间的税率")),
];

describe.each(cases)("$name", (field) => {
  it("sends the number as typed, or nothing while the field says why", async () => {
    await siteService().seed(demoSiteState());
    const context = keep(await newAppContext(browser()));
    const { page } = await openStorefront(browser(), { context, route: "/sites" });
    const input = await field.open(page);
    await input.fill(field.typed);
    // The field keeps the text as typed: it is never rewritten into another number.
    expect(await input.inputValue()).toBe(field.typed);
    await siteService().clearLog();
    await field.confirm(page);
    const want = field.want;
    if (typeof want === "object" && want !== null && "refused" in want) {
      const words = (want as { refused: string }).refused;
      await page.getByText(words).first().waitFor();
      expect(await input.getAttribute("aria-invalid")).toBe("true");
      expect(await siteService().requests(field.sends)).toEqual([]);
      return;
    }
    await expect.poll(async () => (await siteService().requests(field.sends)).length).toBeGreaterThan(0);
    const sent = await siteService().requests(field.sends);
    expect(field.sent(sent.at(-1)!)).toEqual(want);
  });
});
