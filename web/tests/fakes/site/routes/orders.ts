// Orders: the list (what the dashboard and the overview read), one order, and
// the order desk's fulfil, complete and cancel actions.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Orders of every site; each carries its `site_id`. */
    orders: Json[];
  }
}

export const ordersFeature: SiteFeature = {
  name: "orders",
  seed: () => ({ orders: [] }),
  routes(r) {
    r.get("/api/admin/commerce/orders", ({ state, siteId, query }) => {
      // Without an entered site the service answers with the enterprise's orders.
      let orders = siteId ? state.orders.filter((o) => o.site_id === siteId) : state.orders;
      const status = query.get("status");
      if (status) orders = orders.filter((o) => o.status === status);
      const q = (query.get("q") ?? "").toLowerCase();
      if (q) orders = orders.filter((o) => String(o.display_id).includes(q) || String(o.email ?? "").toLowerCase().includes(q));
      const offset = Number(query.get("offset") ?? 0) || 0;
      const limitText = query.get("limit");
      const limit = limitText === null ? 50 : Number(limitText);
      return { orders: orders.slice(offset, offset + limit), count: orders.length };
    });

    r.get("/api/admin/commerce/orders/:id", ({ state, params, siteId }) => {
      const order = state.orders.find((o) => o.id === params.id && (!siteId || o.site_id === siteId));
      return order ? { order } : notFound("订单不存在");
    });

    r.post("/api/admin/commerce/orders/:id/fulfillments", ({ state, params, body }) => {
      const order = state.orders.find((o) => o.id === params.id);
      if (!order) return notFound("订单不存在");
      const wanted = Array.isArray((body as Json | null)?.items) ? ((body as Json).items as Json[]) : [];
      if (wanted.length === 0) return badRequest("items is required");
      const items = Array.isArray(order.items) ? (order.items as Json[]) : [];
      for (const entry of wanted) {
        const item = items.find((i) => i.id === entry.id);
        if (!item) return badRequest(`未知商品 ${String(entry.id)}`);
        item.fulfilled_quantity = Math.min(Number(item.quantity), Number(item.fulfilled_quantity ?? 0) + Number(entry.quantity));
      }
      const done = items.every((i) => Number(i.fulfilled_quantity ?? 0) >= Number(i.quantity));
      order.fulfillment_status = done ? "fulfilled" : "partially_fulfilled";
      return { order };
    });

    r.post("/api/admin/commerce/orders/:id/complete", ({ state, params }) => {
      const order = state.orders.find((o) => o.id === params.id);
      if (!order) return notFound("订单不存在");
      order.status = "completed";
      return { order };
    });

    r.post("/api/admin/commerce/orders/:id/cancel", ({ state, params }) => {
      const order = state.orders.find((o) => o.id === params.id);
      if (!order) return notFound("订单不存在");
      if (order.fulfillment_status && order.fulfillment_status !== "not_fulfilled") return badRequest("已发货订单不能取消");
      order.status = "canceled";
      return { order };
    });
  },
};

/** An order as the order desk reads it: two line items, a shipping address and an authorised payment. */
export function deskOrderFixture(n: number, siteId: string, overrides: Json = {}): Json {
  return {
    id: `order_${n}`,
    display_id: n,
    site_id: siteId,
    status: "pending",
    payment_status: "awaiting",
    fulfillment_status: "not_fulfilled",
    email: `buyer${n}@example.test`,
    created_at: `2025-03-0${((n - 1) % 9) + 1}T08:30:00.000Z`,
    total: 1999,
    currency_code: "usd",
    items: [
      { id: `item_${n}_a`, title: "铸铁露营锅", variant_title: "24cm", quantity: 2, total: 1500 },
      { id: `item_${n}_b`, title: "木柄锅铲", variant_title: "", quantity: 1, total: 499 },
    ],
    shipping_address: { first_name: "Lin", last_name: "Xia", country_code: "us" },
    payment_collections: [{ status: "authorized", payments: [{ id: `pay_${n}` }] }],
    ...overrides,
  };
}
