// Checkout setup: the site's readiness and its initialisation, shipping methods,
// the payment providers and a region's provider list. Readiness follows the
// state: the site's region exists, it has a shipping method, its region a provider.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Site id → its shipping methods. */
    shippingMethods: Record<string, Json[]>;
    paymentProviders: Json[];
  }
}

export const PROVIDER_IDS = ["pp_system_default", "pp_stripe_stripe", "pp_paypal_paypal"];


function readiness(state: { sites: Json[]; regions: Json[]; shippingMethods: Record<string, Json[]> }, siteId: string): Json {
  const site = state.sites.find((s) => s.id === siteId);
  const region = state.regions.find((r) => r.id === site?.region_id);
  const providers = Array.isArray(region?.payment_providers) ? (region.payment_providers as Json[]) : [];
  const shipping = (state.shippingMethods[siteId] ?? []).length > 0;
  const checks = {
    region: region ? { ok: true, message: `销售区域 ${String(region.name)}` } : { ok: false, message: "站点尚未关联销售区域" },
    shipping: shipping ? { ok: true, message: "已配置配送方式" } : { ok: false, message: "尚无配送方式" },
    payment: providers.length > 0 ? { ok: true, message: `已连接 ${providers.length} 个支付方式` } : { ok: false, message: "尚未连接支付方式" },
  };
  return { ready: checks.region.ok && checks.shipping.ok && checks.payment.ok, ...checks };
}

export function standardShippingMethod(siteId: string): Json {
  return { id: `so_${siteId}_standard`, name: "标准配送", price_type: "flat", amount: 1000, currency_code: "usd" };
}

export const checkoutFeature: SiteFeature = {
  name: "checkout",
  seed: () => ({ shippingMethods: {}, paymentProviders: PROVIDER_IDS.map((id) => ({ id, is_enabled: true })) }),
  routes(r) {
    r.get("/api/admin/stores/:id/checkout-readiness", ({ state, params }) => {
      if (!state.sites.some((s) => s.id === params.id)) return notFound("站点不存在");
      return { readiness: readiness(state, params.id) };
    });

    r.post("/api/admin/stores/:id/checkout-readiness", ({ state, params }) => {
      const site = state.sites.find((s) => s.id === params.id);
      if (!site) return notFound("站点不存在");
      let region = state.regions.find((x) => x.id === site.region_id);
      if (!region) {
        region = { id: String(site.region_id ?? `reg_${params.id}`), name: "North America", currency_code: "usd", countries: [{ iso_2: "us" }], payment_providers: [] };
        site.region_id = region.id;
        state.regions.push(region);
      }
      if (!Array.isArray(region.payment_providers) || region.payment_providers.length === 0) region.payment_providers = [{ id: "pp_system_default" }];
      if ((state.shippingMethods[params.id] ?? []).length === 0) state.shippingMethods[params.id] = [standardShippingMethod(params.id)];
      return { readiness: readiness(state, params.id) };
    });

    r.get("/api/admin/stores/:id/shipping-methods", ({ state, params }) => ({ shipping_methods: state.shippingMethods[params.id] ?? [] }));

    r.post("/api/admin/stores/:id/shipping-methods", ({ state, params }) => {
      const methods = (state.shippingMethods[params.id] ??= []);
      if (!methods.some((m) => m.id === standardShippingMethod(params.id).id)) methods.push(standardShippingMethod(params.id));
      return { shipping_methods: methods };
    });

    r.get("/api/admin/commerce/payments/payment-providers", ({ state }) => ({ payment_providers: state.paymentProviders }));

    r.post("/api/admin/commerce/regions/:id", ({ state, params, body }) => {
      const region = state.regions.find((x) => x.id === params.id);
      if (!region) return notFound("区域不存在");
      const ids = (body as Json | null)?.payment_providers;
      if (!Array.isArray(ids) || ids.some((id) => typeof id !== "string")) return badRequest("payment_providers must be a list of ids");
      region.payment_providers = ids.map((id) => ({ id }));
      return { region };
    });
  },
};
