// Every number field of the storefront's dialogs and forms, in Chromium against the fake site
// service with the demo's tea shop: typed "abc", emptied, or "１x" (a full-width digit and a
// letter), its confirm sends no request (the field and the form say why), except where an empty
// field stands for something of its own (0, no price, 不限, no change of the discount), which is
// then what is sent. The old number is never sent for a field that holds no number.

import type { Locator, Page } from "playwright-core";
import { describe, expect, it, vi } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import type { PathPattern } from "../fakes/site/router";
import type { LoggedSiteRequest } from "../fakes/site/server";
import type { Json } from "../fakes/site/state";
import { newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

type Typed = "abc" | "" | "１x";
const TYPED: Typed[] = ["abc", "", "１x"];

interface NumberField {
  name: string;
  /** Opens the form, leaves its other fields valid, and gives the field. */
  open(page: Page): Promise<Locator>;
  confirm(page: Page): Promise<void>;
  /** The requests the confirm would send. */
  sends: PathPattern & { method: string };
  /** What the page says once the confirm is refused, for a typed text. */
  says(typed: Typed): string | RegExp;
  /** For an emptied field that stands for something: what the request then carries. */
  emptySends?: (request: LoggedSiteRequest) => void;
}

async function enter(page: Page, section: string) {
  await page.getByTestId("site-card").filter({ hasText: "星河茶铺" }).getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

async function openOrderAction(page: Page, order: string, action: string): Promise<Locator> {
  await enter(page, "orders");
  await page.getByText(order, { exact: true }).click();
  await page.getByTestId(`order-action-${action}`).click();
  return page.getByRole("dialog");
}

const dialogButton = (name: string) => (page: Page) => page.getByRole("dialog").getByRole("button", { name }).click();
const body = (request: LoggedSiteRequest) => request.body as Json;

const fields: NumberField[] = [
  {
    name: "发货: an item's quantity",
    async open(page) {
      const dialog = await openOrderAction(page, "ORD-001003", "fulfill");
      return dialog.getByLabel("「白瓷品茗杯」的数量");
    },
    confirm: dialogButton("确认发货"),
    sends: { method: "POST", path: "/api/admin/commerce/orders/:id/fulfillments" },
    says: () => "「白瓷品茗杯」的数量：请输入数字",
  },
  {
    name: "退货申请: a ticked item's quantity",
    async open(page) {
      const dialog = await openOrderAction(page, "ORD-001005", "return");
      await dialog.getByRole("checkbox").first().check();
      return dialog.getByLabel("「云南古树普洱」的数量");
    },
    confirm: dialogButton("提交退货申请"),
    sends: { method: "POST", path: "/api/admin/commerce/returns" },
    says: () => "「云南古树普洱」的数量：请输入数字",
  },
  {
    name: "退款: the amount",
    async open(page) {
      const dialog = await openOrderAction(page, "ORD-001005", "refund");
      return dialog.getByLabel("退款金额");
    },
    confirm: dialogButton("确认退款"),
    sends: { method: "POST", path: "/api/admin/commerce/payments/:id/refund" },
    says: () => "请输入有效的退款金额",
  },
  {
    name: "库存: the stocked quantity",
    async open(page) {
      await enter(page, "inventory");
      await page.getByTestId("inventory-row").first().getByRole("button", { name: "编辑" }).click();
      return page.getByTestId("inventory-form").getByLabel("在库数量");
    },
    confirm: (page) => page.getByTestId("inventory-form").getByTestId("form-submit-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/inventory-items/*" },
    says: () => "在库数量：请输入数字",
    emptySends: (request) => expect(body(request)).toEqual({ stocked_quantity: 0 }),
  },
  {
    name: "新建促销: the discount",
    async open(page) {
      await enter(page, "promotions");
      await page.getByTestId("new-promotion-btn").click();
      await page.getByTestId("promotion-form").getByLabel("优惠码").fill("TEA10");
      return page.getByTestId("promotion-form").getByLabel("折扣百分比");
    },
    confirm: (page) => page.getByTestId("promotion-form").getByTestId("form-submit-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/promotions" },
    says: () => "请输入有效的折扣值",
  },
  ...[
    ["最低购买数量", "buy"],
    ["赠送数量(免费件数)", "get"],
  ].map(
    ([label]): NumberField => ({
      name: `买 X 赠 Y: ${label}`,
      async open(page) {
        await enter(page, "promotions");
        await page.getByTestId("new-promotion-btn").click();
        const form = page.getByTestId("promotion-form");
        await form.getByLabel("优惠码").fill("GIFT");
        const choose = async (select: RegExp, option: string) => {
          await form.getByRole("button", { name: select }).click();
          await page.getByRole("option", { name: option, exact: true }).click();
          // The next select opens once this one's list has gone.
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
      says: () => `${label}：请输入数字`,
    }),
  ),
  {
    name: "编辑促销: the discount",
    async open(page) {
      await enter(page, "promotions");
      await page.getByTestId("promotion-row").first().getByRole("button", { name: "编辑" }).click();
      return page.getByTestId("promotion-form").getByLabel("折扣百分比");
    },
    confirm: (page) => page.getByTestId("promotion-form").getByTestId("form-submit-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/promotions/:id" },
    says: () => "请输入有效的折扣值",
    // An emptied discount leaves the promotion's discount as it is.
    emptySends: (request) => expect(body(request)).toEqual({ code: "SPRING15", campaign_id: "camp_spring" }),
  },
  {
    name: "新建营销活动: the budget limit",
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
    says: () => "使用次数上限：请输入数字",
    // An empty limit is 不限: no budget.
    emptySends: (request) => expect(body(request)).toEqual({ name: "夏茶节", campaign_identifier: "summer-tea", starts_at: null, ends_at: null }),
  },
  {
    name: "新建商品: a variant's price",
    async open(page) {
      await enter(page, "products");
      await page.getByTestId("new-product-btn").first().click();
      await page.getByTestId("product-title-input").fill("白毫银针");
      await page.getByTestId("wizard-next-btn").click();
      await page.getByTestId("wizard-next-btn").click();
      return page.getByTestId("price-usd");
    },
    confirm: (page) => page.getByTestId("publish-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/products" },
    // Empty, the only store price is missing.
    says: (typed) => (typed === "" ? "请为变体「Default variant」填写至少一种货币价格" : "变体「Default variant」的价格：请输入数字"),
  },
  {
    name: "商品详情: a variant's price",
    async open(page) {
      await enter(page, "products");
      await page.getByTestId("product-row").filter({ hasText: "正山小种" }).getByRole("button", { name: "查看详情" }).click();
      return page.getByTestId("variant-row").first().getByTestId("price-usd");
    },
    confirm: (page) => page.getByTestId("save-product-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/products/:id" },
    says: () => /^变体「.+」的价格：请输入数字$/,
    // An emptied price is no price of that currency.
    emptySends: (request) => {
      const [first] = body(request).variants as Json[];
      expect((first.prices as Json[]).map((p) => p.currency_code)).toEqual(["cny"]);
    },
  },
  {
    name: "变体详情: its price",
    async open(page) {
      await enter(page, "products");
      await page.getByTestId("product-row").filter({ hasText: "正山小种" }).getByRole("button", { name: "查看详情" }).click();
      await page.getByTestId("variant-row").first().locator("button").first().click();
      await page.getByTestId("variant-detail").waitFor();
      return page.getByTestId("price-usd");
    },
    confirm: (page) => page.getByTestId("save-variant-btn").click(),
    sends: { method: "POST", path: "/api/admin/commerce/products/:id/variants/:variant" },
    says: () => /^变体「.+」的价格：请输入数字$/,
    emptySends: (request) => expect((body(request).prices as Json[]).map((p) => p.currency_code)).toEqual(["cny"]),
  },
  {
    name: "站点设置: the tax rate",
    async open(page) {
      await enter(page, "settings");
      await page.getByRole("tab", { name: "销售区域" }).click();
      return page.getByTestId("site-settings-tax-rate-input");
    },
    confirm: (page) => page.getByTestId("site-settings-tax-save-btn").click(),
    sends: { method: "PATCH", path: "/api/admin/stores/:id/tax" },
    says: () => "请输入 0–100 之间的税率",
  },
  {
    name: "扩展设置: an integer setting",
    async open(page) {
      await enter(page, "settings");
      await page.getByRole("tab", { name: "扩展设置" }).click();
      await page.getByRole("tablist", { name: "SEO 助手 extension console" }).getByRole("tab", { name: "基础设置" }).click();
      return page.getByTestId("extension-field-settings-descriptionLength");
    },
    confirm: (page) => page.getByTestId("extension-settings-save-ext_seo_boost").click(),
    sends: { method: "PATCH", path: "/api/admin/stores/:id/extensions/:ext/settings" },
    says: () => "请输入数字",
    // An emptied number setting is 0.
    emptySends: (request) => expect((body(request).settings as Json).descriptionLength).toBe(0),
  },
  {
    name: "页面编辑器: a block's number",
    async open(page) {
      await enter(page, "editor");
      await page.getByTestId("canvas-block-reviews").getByRole("button").first().click();
      return page.getByTestId("block-edit-panel").getByLabel("展示数量");
    },
    confirm: (page) => page.getByTestId("editor-save-draft-btn").click(),
    sends: { method: "PATCH", path: "/api/admin/pages/:id" },
    says: () => "模块属性：请输入数字",
    // An emptied number is kept empty, as the field shows it.
    emptySends: (request) => expect((body(request).blocks as Json[]).find((b) => b.blockType === "reviews")).toMatchObject({ count: "" }),
  },
];


describe.each(fields)("$name", (field) => {
  it.each(TYPED)("typed %j: no request with a number it does not hold", async (typed) => {
    await siteService().seed(demoSiteState());
    const context = keep(await newAppContext(browser()));
    const { page } = await openStorefront(browser(), { context, route: "/sites" });
    const input = await field.open(page);
    await input.fill(typed);
    await siteService().clearLog();
    await field.confirm(page);

    if (typed === "" && field.emptySends) {
      // A confirm may send more than one request (the stock form saves the item, then its level):
      // waited for until the last one sent is the one that carries the number.
      const emptySends = field.emptySends;
      await vi.waitFor(
        async () => {
          const sent = await siteService().requests(field.sends);
          expect(sent.length).toBeGreaterThan(0);
          emptySends(sent.at(-1)!);
        },
        { timeout: 30_000, interval: 50 },
      );
      return;
    }
    const says = field.says(typed);
    await page.getByText(says).first().waitFor();
    if (typed !== "") {
      // The field itself says it, as the user reads it beside what was typed.
      expect(await input.getAttribute("aria-invalid")).toBe("true");
    }
    expect(await siteService().requests(field.sends)).toEqual([]);
    if (typed === "abc") await screenshot(page, `number-field-${fields.indexOf(field)}`);
  });
});
