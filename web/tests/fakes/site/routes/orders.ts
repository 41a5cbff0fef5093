// Orders: the list (what the dashboard and the overview read) and one order.
// The orders page's actions belong beside these routes.

import { notFound, type SiteFeature } from "../server";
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
      const offset = Number(query.get("offset") ?? 0) || 0;
      const limitText = query.get("limit");
      const limit = limitText === null ? 50 : Number(limitText);
      return { orders: orders.slice(offset, offset + limit), count: orders.length };
    });

    r.get("/api/admin/commerce/orders/:id", ({ state, params, siteId }) => {
      const order = state.orders.find((o) => o.id === params.id && (!siteId || o.site_id === siteId));
      return order ? { order } : notFound("订单不存在");
    });
  },
};
