// What a site needs before customers can check out: the readiness record, the
// payment providers' cards, the site's region and the shipping price texts.

import type { CommerceRegion } from "../api/commerce-regions";
import { isObject, listOf, textOf, type SiteRecord } from "../api/site-records";

export interface ReadinessCheck {
  ok: boolean;
  message: string;
}

export interface CheckoutReadiness {
  ready: boolean;
  region: ReadinessCheck;
  shipping: ReadinessCheck;
  payment: ReadinessCheck;
}

export type ReadinessCheckKey = "region" | "shipping" | "payment";

export const READINESS_CHECKS: ReadonlyArray<{ key: ReadinessCheckKey; label: string }> = [
  { key: "region", label: "销售区域" },
  { key: "shipping", label: "配送" },
  { key: "payment", label: "支付" },
];

function toCheck(value: unknown): ReadinessCheck {
  const check = isObject(value) ? value : {};
  return { ok: check.ok === true, message: textOf(check.message) };
}

/** The `readiness` of a reply; null when the reply has none. */
export function readinessOf(reply: unknown): CheckoutReadiness | null {
  const value = isObject(reply) ? reply.readiness : undefined;
  if (!isObject(value)) return null;
  return { ready: value.ready === true, region: toCheck(value.region), shipping: toCheck(value.shipping), payment: toCheck(value.payment) };
}

const PROVIDERS: Record<string, { name: string; description: string }> = {
  pp_system_default: { name: "系统默认支付", description: "适用于本地开发与测试环境" },
  pp_stripe_stripe: { name: "Stripe", description: "信用卡/借记卡全球收款" },
  pp_paypal_paypal: { name: "PayPal", description: "PayPal 钱包与信用卡" },
};

export function providerLook(id: string): { name: string; description: string } {
  return Object.hasOwn(PROVIDERS, id) ? PROVIDERS[id] : { name: "第三方支付", description: "在线收款服务" };
}

/** The site's region: the one with the record's `region_id`, else the first, else none. */
export function siteRegion(regions: CommerceRegion[], site: SiteRecord | null): CommerceRegion | null {
  const wanted = site?.region_id ?? "";
  return regions.find((r) => wanted !== "" && r.id === wanted) ?? regions[0] ?? null;
}

/** The region's provider list with `id` removed when present, else appended. */
export function toggledProviders(current: string[], id: string): string[] {
  return current.includes(id) ? current.filter((p) => p !== id) : [...current, id];
}

export interface ShippingMethod {
  id: string;
  name: string;
  price_type: string;
  amount: number | null;
  currency_code: string;
}

export function shippingMethodsOf(reply: unknown): ShippingMethod[] {
  return listOf(reply, "shipping_methods")
    .filter(isObject)
    .map((method) => ({
      id: textOf(method.id),
      name: textOf(method.name),
      price_type: textOf(method.price_type),
      amount: typeof method.amount === "number" && Number.isFinite(method.amount) ? method.amount : null,
      currency_code: textOf(method.currency_code),
    }));
}

/** "—" without an amount, "免运费" for 0, else the upper-case currency ("USD" when empty) and the amount. */
export function shippingPriceText(amount: number | null, currency: string): string {
  if (amount === null) return "—";
  if (amount === 0) return "免运费";
  return `${currency === "" ? "USD" : currency.toUpperCase()} ${(amount / 100).toFixed(2)}`;
}

export function priceTypeText(priceType: string): string {
  return priceType === "flat" ? "固定运费" : priceType;
}
