// Promotions and campaigns: how their rows read, and the bodies the forms send.

import type { CommerceRegion } from "../api/commerce-regions";
import { isObject, listOf, textOf, type JsonObject } from "../api/site-records";
import { decimalNumber, fromMinorUnits, integerPart, toMinorUnits } from "../utils/decimal-text";
import { NOT_A_NUMBER } from "../utils/number-fields";
import { quantityFailure, quantityRefusal, quantityTaken, type QuantityRule } from "../utils/quantity-rule";

export type DiscountType = "percentage" | "fixed";
export type TargetType = "order" | "items" | "shipping_methods";

export interface PromotionForm {
  code: string;
  kind: "standard" | "buyget";
  discountType: DiscountType;
  targetType: TargetType;
  value: string;
  campaignId: string;
  buyProductId: string;
  minBuyQuantity: string;
  getProductId: string;
  getQuantity: string;
}

export const newPromotionForm = (): PromotionForm => ({
  code: "",
  kind: "standard",
  discountType: "percentage",
  targetType: "order",
  value: "",
  campaignId: "",
  buyProductId: "",
  minBuyQuantity: "2",
  getProductId: "",
  getQuantity: "1",
});

/** The page's currency until regions load: kept as it always was, though display falls back to "usd". */
export const INITIAL_PAGE_CURRENCY = "eur";

const methodOf = (promotion: JsonObject): JsonObject | null => (isObject(promotion.application_method) ? promotion.application_method : null);

export function promotionFormOf(promotion: JsonObject): PromotionForm {
  const method = methodOf(promotion) ?? {};
  const discountType: DiscountType = method.type === "fixed" ? "fixed" : "percentage";
  const rawValue = typeof method.value === "number" && Number.isFinite(method.value) ? method.value : 0;
  const target = textOf(method.target_type);
  return {
    ...newPromotionForm(),
    code: textOf(promotion.code),
    kind: promotion.type === "buyget" ? "buyget" : "standard",
    discountType,
    targetType: target === "items" || target === "shipping_methods" ? target : "order",
    value: discountType === "fixed" && Number.isSafeInteger(rawValue) ? fromMinorUnits(rawValue) : String(rawValue),
    campaignId: textOf(promotion.campaign_id),
  };
}

/** What a buy or get quantity field takes: a whole number of pieces, at least 1. */
export const GIFT_QUANTITY_RULE: QuantityRule = { kind: "count", min: 1 };
/** What a percentage discount takes: above 0, at most 100, with at most two decimals (kept exactly by the number sent). */
export const PERCENT_RULE: QuantityRule = { kind: "decimal", min: 0, max: 100, aboveMin: true, decimals: 2 };
/** What a fixed discount takes: an amount above 0 with at most two decimals. */
export const FIXED_AMOUNT_RULE: QuantityRule = { kind: "money", min: 0, aboveMin: true };
/** What a campaign's usage limit takes (empty: 不限): a whole number of uses, at least 1. */
export const USAGE_LIMIT_RULE: QuantityRule = { kind: "count", min: 1 };
/** What a campaign's spend limit takes (empty: 不限): an amount above 0 with at most two decimals. */
export const SPEND_LIMIT_RULE: QuantityRule = { kind: "money", min: 0, aboveMin: true };

export const discountRuleOf = (type: DiscountType): QuantityRule => (type === "fixed" ? FIXED_AMOUNT_RULE : PERCENT_RULE);
export const budgetRuleOf = (type: CampaignForm["budgetType"]): QuantityRule => (type === "spend" ? SPEND_LIMIT_RULE : USAGE_LIMIT_RULE);

/** A buy or get quantity as typed; null for an empty text or one the field refuses (no number, below 1, a fraction). */
export function giftQuantity(text: string): number | null {
  return quantityTaken(text, GIFT_QUANTITY_RULE) ? integerPart(text) : null;
}

const INVALID_VALUE = "请输入有效的折扣值";
export const BUY_QUANTITY = "最低购买数量";
export const GET_QUANTITY = "赠送数量(免费件数)";
export const BUDGET_LIMIT = "预算上限";
export const USAGE_LIMIT = "使用次数上限";

/** The failure line of a discount value the field refuses (an empty one holds no number). */
const discountFailure = (form: PromotionForm): string => `${INVALID_VALUE}：${quantityRefusal(form.value, discountRuleOf(form.discountType)) ?? NOT_A_NUMBER}`;

/**
 * The standard discount of the form, or null when its field refuses the value (a percentage above
 * 0 and at most 100, a fixed amount above 0 with two decimals at most). Fixed amounts go in
 * hundredths of the page currency.
 */
function standardMethod(form: PromotionForm, pageCurrency: string): JsonObject | null {
  const number = decimalNumber(form.value);
  if (number === null || !quantityTaken(form.value, discountRuleOf(form.discountType))) return null;
  const method: JsonObject = {
    type: form.discountType,
    target_type: form.targetType,
    value: form.discountType === "fixed" ? toMinorUnits(form.value) : number,
  };
  if (form.discountType === "fixed") method.currency_code = pageCurrency;
  method.allocation = "across";
  return method;
}

export type PromotionSave =
  | { kind: "nothing" }
  | { kind: "invalid"; message: string }
  | { kind: "create"; body: JsonObject }
  | { kind: "update"; id: string; body: JsonObject };

/** What saving the form does: nothing for a blank code, a message, or the request. */
export function promotionSave(form: PromotionForm, target: JsonObject | null, pageCurrency: string): PromotionSave {
  const code = form.code.trim().toUpperCase();
  if (code === "") return { kind: "nothing" };
  if (target) {
    const body: JsonObject = { code, campaign_id: form.campaignId === "" ? null : form.campaignId };
    if (target.type === "standard") {
      // An emptied value changes nothing of the discount; any other the field refuses is never taken as that.
      if (form.value.trim() !== "") {
        const method = standardMethod(form, pageCurrency);
        if (method === null) return { kind: "invalid", message: discountFailure(form) };
        body.application_method = method;
      }
    }
    return { kind: "update", id: textOf(target.id), body };
  }
  const campaign = form.campaignId === "" ? {} : { campaign_id: form.campaignId };
  if (form.kind === "buyget") {
    if (form.buyProductId === "" || form.getProductId === "") return { kind: "invalid", message: "请选择买赠商品" };
    const buyQuantity = giftQuantity(form.minBuyQuantity);
    if (buyQuantity === null) return { kind: "invalid", message: quantityFailure(BUY_QUANTITY, form.minBuyQuantity, GIFT_QUANTITY_RULE) };
    const getQuantity = giftQuantity(form.getQuantity);
    if (getQuantity === null) return { kind: "invalid", message: quantityFailure(GET_QUANTITY, form.getQuantity, GIFT_QUANTITY_RULE) };
    return {
      kind: "create",
      body: {
        code,
        type: "buyget",
        status: "active",
        ...campaign,
        application_method: {
          type: "percentage",
          target_type: "items",
          value: 100,
          allocation: "each",
          apply_to_quantity: getQuantity,
          max_quantity: getQuantity,
          buy_rules_min_quantity: buyQuantity,
          buy_rules: [{ attribute: "items.product.id", operator: "in", values: [form.buyProductId] }],
          target_rules: [{ attribute: "items.product.id", operator: "in", values: [form.getProductId] }],
        },
      },
    };
  }
  const method = standardMethod(form, pageCurrency);
  if (method === null) return { kind: "invalid", message: discountFailure(form) };
  return { kind: "create", body: { code, status: "active", ...campaign, application_method: method } };
}

export function promotionTypeText(promotion: JsonObject): string {
  if (promotion.type === "buyget") return "买赠";
  return methodOf(promotion)?.type === "fixed" ? "固定金额" : "百分比折扣";
}

export function targetText(promotion: JsonObject): string {
  const target = methodOf(promotion)?.target_type;
  if (target === "items") return "商品";
  if (target === "shipping_methods") return "运费";
  return "订单";
}

const shownNumber = (value: unknown, fallback: string) => (typeof value === "number" || typeof value === "string" ? String(value) : fallback);

export function faceValueText(promotion: JsonObject): string {
  const method = methodOf(promotion);
  if (!method) return "—";
  if (promotion.type === "buyget") return `买${shownNumber(method.buy_rules_min_quantity, "?")}赠${shownNumber(method.apply_to_quantity, "1")}`;
  const value = typeof method.value === "number" && Number.isFinite(method.value) ? method.value : 0;
  if (method.type === "fixed") return `${(textOf(method.currency_code) || "usd").toUpperCase()} ${(value / 100).toFixed(2)}`;
  return `${value}%`;
}

export function promotionStatusChip(status: string): { label: string; color: "success" | "warning" | "default" } {
  if (status === "active") return { label: "进行中", color: "success" };
  if (status === "draft") return { label: "草稿", color: "warning" };
  if (status === "inactive") return { label: "已停用", color: "default" };
  return { label: status, color: "default" };
}

export interface CampaignForm {
  name: string;
  identifier: string;
  startDate: string;
  endDate: string;
  budgetType: "usage" | "spend";
  budgetLimit: string;
}

export const newCampaignForm = (): CampaignForm => ({ name: "", identifier: "", startDate: "", endDate: "", budgetType: "usage", budgetLimit: "" });

const dayStart = (date: string) => (date ? `${date}T00:00:00.000Z` : null);
const dayEnd = (date: string) => (date ? `${date}T23:59:59.999Z` : null);

/**
 * Why the campaign form is not saved though its name and identifier are there: a budget limit
 * its field refuses (an empty one is "不限"; a typed 0 or negative is refused, never taken as
 * that); "" when nothing stands in the way.
 */
export const campaignFormError = (form: CampaignForm): string =>
  quantityRefusal(form.budgetLimit, budgetRuleOf(form.budgetType)) === null
    ? ""
    : quantityFailure(form.budgetType === "spend" ? BUDGET_LIMIT : USAGE_LIMIT, form.budgetLimit, budgetRuleOf(form.budgetType));

/** The campaign body, or null while the name or identifier is blank or the form is refused. The end covers its whole day. */
export function campaignBody(form: CampaignForm, pageCurrency: string): JsonObject | null {
  const name = form.name.trim();
  const identifier = form.identifier.trim();
  if (name === "" || identifier === "" || campaignFormError(form) !== "") return null;
  const body: JsonObject = { name, campaign_identifier: identifier, starts_at: dayStart(form.startDate), ends_at: dayEnd(form.endDate) };
  const limit = decimalNumber(form.budgetLimit);
  if (limit !== null) {
    body.budget = form.budgetType === "spend" ? { type: "spend", limit, currency_code: pageCurrency } : { type: "usage", limit };
  }
  return body;
}

export function periodText(campaign: JsonObject): string {
  const start = textOf(campaign.starts_at);
  const end = textOf(campaign.ends_at);
  if (start === "" && end === "") return "不限";
  return `${start.slice(0, 10) || "—"} ~ ${end.slice(0, 10) || "—"}`;
}

export function budgetText(campaign: JsonObject): string {
  const budget = isObject(campaign.budget) ? campaign.budget : null;
  if (!budget || budget.limit === null || budget.limit === undefined) return "不限";
  const used = shownNumber(budget.used, "0");
  const limit = shownNumber(budget.limit, "");
  if (budget.type === "spend") return `${(textOf(budget.currency_code) || "usd").toUpperCase()} ${used}/${limit}`;
  return `${used}/${limit} 次`;
}

export const linkedPromotionCount = (campaign: JsonObject): number => listOf(campaign, "promotions").length;

/** The page currency after a load: the first region's, in lower case, else what it was. */
export function pageCurrencyOf(regions: CommerceRegion[], current: string): string {
  const code = regions[0]?.currency_code ?? "";
  return code ? code.toLowerCase() : current;
}
