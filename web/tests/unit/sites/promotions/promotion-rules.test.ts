import { regionsOf } from "../../../../src/features/sites/api/commerce-regions";
import { describe, expect, it } from "vitest";
import {
  budgetText,
  campaignBody,
  faceValueText,
  giftQuantity,
  linkedPromotionCount,
  newCampaignForm,
  newPromotionForm,
  campaignFormError,
  pageCurrencyOf,
  periodText,
  promotionFormOf,
  promotionSave,
  promotionStatusChip,
  promotionTypeText,
  targetText,
} from "../../../../src/features/sites/promotions/promotion-rules";

const form = (patch: object) => ({ ...newPromotionForm(), ...patch });

describe("promotion display", () => {
  it.each([
    [{ type: "buyget", application_method: { buy_rules_min_quantity: 2, apply_to_quantity: 1, target_type: "items" } }, "买赠", "商品", "买2赠1"],
    [{ type: "buyget", application_method: {} }, "买赠", "订单", "买?赠1"],
    [{ type: "standard", application_method: { type: "fixed", value: 550, currency_code: "usd", target_type: "shipping_methods" } }, "固定金额", "运费", "USD 5.50"],
    [{ type: "standard", application_method: { type: "fixed", value: 1000 } }, "固定金额", "订单", "USD 10.00"],
    [{ type: "standard", application_method: { type: "percentage", value: 15 } }, "百分比折扣", "订单", "15%"],
    [{ type: "standard" }, "百分比折扣", "订单", "—"],
  ])("%j reads %s / %s / %s", (promotion, type, target, face) => {
    expect([promotionTypeText(promotion), targetText(promotion), faceValueText(promotion)]).toEqual([type, target, face]);
  });

  it.each([
    ["active", "进行中"],
    ["draft", "草稿"],
    ["inactive", "已停用"],
    ["expired", "expired"],
  ])("status %s reads %s", (status, label) => {
    expect(promotionStatusChip(status).label).toBe(label);
  });

  it.each([
    [{}, "不限", "不限", 0],
    [{ starts_at: "2026-07-01T00:00:00.000Z", ends_at: null, budget: { limit: null } }, "2026-07-01 ~ —", "不限", 0],
    [{ starts_at: null, ends_at: "2026-07-31T23:59:59.999Z", budget: { type: "spend", limit: 500, currency_code: "eur", used: 20 }, promotions: [{}, {}] }, "— ~ 2026-07-31", "EUR 20/500", 2],
    [{ budget: { type: "usage", limit: 100 } }, "不限", "0/100 次", 0],
    [{ budget: { type: "spend", limit: 100 } }, "不限", "USD 0/100", 0],
  ])("campaign %j reads %s / %s / %s", (campaign, period, budget, count) => {
    expect([periodText(campaign), budgetText(campaign), linkedPromotionCount(campaign)]).toEqual([period, budget, count]);
  });
});

describe("promotion saves", () => {
  it.each([
    ["a blank code does nothing", form({ code: "  " }), null, { kind: "nothing" }],
    ["a fixed 5.5 in usd", form({ code: " summer10 ", discountType: "fixed", value: "5.5" }), null, { kind: "create", body: { code: "SUMMER10", status: "active", application_method: { type: "fixed", target_type: "order", value: 550, currency_code: "usd", allocation: "across" } } }],
    ["a percentage with a campaign", form({ code: "a", value: "15", targetType: "items", campaignId: "camp_1" }), null, { kind: "create", body: { code: "A", status: "active", campaign_id: "camp_1", application_method: { type: "percentage", target_type: "items", value: 15, allocation: "across" } } }],
    ["a percentage above 100", form({ code: "a", value: "150" }), null, { kind: "invalid", message: "请输入有效的折扣值：请输入大于 0、不超过 100 的数" }],
    ["a percentage a number would round to 100", form({ code: "a", value: "99.99999999999999999" }), null, { kind: "invalid", message: "请输入有效的折扣值：最多两位小数" }],
    ["a percentage with more decimals than kept", form({ code: "a", value: "12.3456789012345678" }), null, { kind: "invalid", message: "请输入有效的折扣值：最多两位小数" }],
    ["a percentage with two decimals", form({ code: "a", value: "12.35" }), null, { kind: "create", body: { code: "A", status: "active", application_method: { type: "percentage", target_type: "order", value: 12.35, allocation: "across" } } }],
    ["a zero value", form({ code: "a", value: "0" }), null, { kind: "invalid", message: "请输入有效的折扣值：请输入大于 0、不超过 100 的数" }],
    ["a value that is not a number", form({ code: "a", value: "12abc" }), null, { kind: "invalid", message: "请输入有效的折扣值：请输入数字" }],
    ["a fixed amount of three decimals", form({ code: "a", discountType: "fixed", value: "0.001" }), null, { kind: "invalid", message: "请输入有效的折扣值：最多两位小数" }],
    ["a fixed amount too large", form({ code: "a", discountType: "fixed", value: "99999999999999999999" }), null, { kind: "invalid", message: "请输入有效的折扣值：金额过大" }],
    ["a fixed amount of 0", form({ code: "a", discountType: "fixed", value: "0" }), null, { kind: "invalid", message: "请输入有效的折扣值：请输入大于 0 的金额" }],
    ["a buy-get without products", form({ code: "a", kind: "buyget", buyProductId: "p1" }), null, { kind: "invalid", message: "请选择买赠商品" }],
    ...(
      [
        ["abc", "请输入数字"],
        ["", "请输入数字"],
        ["１x", "请输入数字"],
        ["0", "请输入不小于 1 的整数"],
        ["-3", "请输入不小于 1 的整数"],
        ["2.5", "请输入不小于 1 的整数"],
      ] as const
    ).flatMap(([text, why]) => [
      [`a buy quantity ${JSON.stringify(text)}`, form({ code: "a", kind: "buyget", buyProductId: "p1", getProductId: "p2", minBuyQuantity: text }), null, { kind: "invalid", message: `最低购买数量：${why}` }],
      [`a get quantity ${JSON.stringify(text)}`, form({ code: "a", kind: "buyget", buyProductId: "p1", getProductId: "p2", getQuantity: text }), null, { kind: "invalid", message: `赠送数量(免费件数)：${why}` }],
    ]),
    ...["abc", "", "１x"].map((text) => [`a new discount value ${JSON.stringify(text)}`, form({ code: "a", value: text }), null, { kind: "invalid", message: "请输入有效的折扣值：请输入数字" }]),
  ] as Array<[string, ReturnType<typeof form>, null, unknown]>)("%s", (_, input, target, expected) => {
    expect(promotionSave(input, target, "usd")).toEqual(expected);
  });

  it.each([
    ["0", null],
    ["-3", null],
    ["2.5", null],
    ["2.0", 2],
    ["abc", null],
    ["", null],
    ["１x", null],
    ["４", 4],
    ["4", 4],
  ])("gift quantity %j is %j", (text, quantity) => {
    expect(giftQuantity(text)).toBe(quantity);
  });

  it("builds the buy-get body", () => {
    const save = promotionSave(form({ code: "gift", kind: "buyget", buyProductId: "p1", getProductId: "p2", minBuyQuantity: "２", getQuantity: "1" }), null, "usd");
    expect(save).toEqual({
      kind: "create",
      body: {
        code: "GIFT",
        type: "buyget",
        status: "active",
        application_method: {
          type: "percentage",
          target_type: "items",
          value: 100,
          allocation: "each",
          apply_to_quantity: 1,
          max_quantity: 1,
          buy_rules_min_quantity: 2,
          buy_rules: [{ attribute: "items.product.id", operator: "in", values: ["p1"] }],
          target_rules: [{ attribute: "items.product.id", operator: "in", values: ["p2"] }],
        },
      },
    });
  });

  const fixed = { id: "promo_1", code: "OFF", type: "standard", campaign_id: "camp_1", application_method: { type: "fixed", value: 550, target_type: "order" } };
  const gift = { id: "promo_2", code: "GIFT", type: "buyget", application_method: { type: "percentage", value: 100 } };

  it("reads a fixed discount back in whole units", () => {
    expect(promotionFormOf(fixed)).toMatchObject({ code: "OFF", kind: "standard", discountType: "fixed", value: "5.5", campaignId: "camp_1" });
  });

  it.each([
    ["a buy-get changes only code and campaign", gift, { value: "30", campaignId: "" }, { code: "GIFT", campaign_id: null }],
    ["a cleared standard value sends no method", fixed, { value: "" }, { code: "OFF", campaign_id: "camp_1" }],
    ["a full-width standard value sends its method", fixed, { value: "７．５" }, { code: "OFF", campaign_id: "camp_1", application_method: { type: "fixed", target_type: "order", value: 750, currency_code: "eur", allocation: "across" } }],
    ["a standard value sends its method", fixed, { value: "7" }, { code: "OFF", campaign_id: "camp_1", application_method: { type: "fixed", target_type: "order", value: 700, currency_code: "eur", allocation: "across" } }],
  ])("editing: %s", (_, promotion, patch, body) => {
    expect(promotionSave({ ...promotionFormOf(promotion), ...patch }, promotion, "eur")).toEqual({ kind: "update", id: promotion.id, body });
  });

  it.each([
    ["abc", "请输入数字"],
    ["１x", "请输入数字"],
    ["12abc", "请输入数字"],
    ["0", "请输入大于 0 的金额"],
    ["-1", "请输入大于 0 的金额"],
    ["7.555", "最多两位小数"],
  ])("editing a standard value %j sends nothing, never the promotion without its discount", (value, why) => {
    expect(promotionSave({ ...promotionFormOf(fixed), value }, fixed, "eur")).toEqual({ kind: "invalid", message: `请输入有效的折扣值：${why}` });
  });
});

describe("campaign bodies", () => {
  const base = { ...newCampaignForm(), name: " 七月大促 ", identifier: " jul-sale " };
  it.each([
    ["a blank name sends nothing", { ...base, name: " " }, null],
    ["no dates and no limit", base, { name: "七月大促", campaign_identifier: "jul-sale", starts_at: null, ends_at: null }],
    [
      "dates cover whole days, a spend budget in the page currency, not ×100",
      { ...base, startDate: "2026-07-01", endDate: "2026-07-31", budgetType: "spend" as const, budgetLimit: "500.5" },
      { name: "七月大促", campaign_identifier: "jul-sale", starts_at: "2026-07-01T00:00:00.000Z", ends_at: "2026-07-31T23:59:59.999Z", budget: { type: "spend", limit: 500.5, currency_code: "usd" } },
    ],
    ["a usage budget", { ...base, budgetLimit: "100" }, { name: "七月大促", campaign_identifier: "jul-sale", starts_at: null, ends_at: null, budget: { type: "usage", limit: 100 } }],
  ])("%s", (_, input, body) => {
    expect(campaignBody(input, "usd")).toEqual(body);
  });

  it.each([
    ["abc", "usage", "使用次数上限：请输入数字"],
    ["１x", "spend", "预算上限：请输入数字"],
    ["0", "usage", "使用次数上限：请输入不小于 1 的整数"],
    ["-5", "usage", "使用次数上限：请输入不小于 1 的整数"],
    ["2.5", "usage", "使用次数上限：请输入不小于 1 的整数"],
    ["0", "spend", "预算上限：请输入大于 0 的金额"],
    ["500.555", "spend", "预算上限：最多两位小数"],
    ["", "spend", ""],
    ["１００", "usage", ""],
  ] as const)("a budget limit %j (%s) is refused with %j", (budgetLimit, budgetType, error) => {
    const input = { ...base, budgetLimit, budgetType };
    expect(campaignFormError(input)).toBe(error);
    if (error) expect(campaignBody(input, "usd")).toBeNull();
    else expect(campaignBody(input, "usd")).not.toBeNull();
  });

  it("takes the first region's currency in lower case, else keeps the current one", () => {
    expect(pageCurrencyOf(regionsOf({ regions: [{ id: "r1", currency_code: "CNY" }, { id: "r2", currency_code: "usd" }] }), "eur")).toBe("cny");
    expect(pageCurrencyOf(regionsOf({ regions: [] }), "eur")).toBe("eur");
  });
});
