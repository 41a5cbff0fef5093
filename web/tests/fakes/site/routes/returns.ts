// Returns of orders and the site's return reasons: a return is opened, given its
// items one request at a time and requested; receiving it runs the same way.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Returns of every order: {id, order_id, status, items [{item_id, quantity, reason_id?}]}. */
    returns: Json[];
    returnReasons: Json[];
  }
}

const itemsOf = (body: unknown): Json[] => {
  const items = body && typeof body === "object" ? (body as Json).items : undefined;
  return Array.isArray(items) ? (items as Json[]) : [];
};

export const returnsFeature: SiteFeature = {
  name: "returns",
  seed: () => ({ returns: [], returnReasons: [] }),
  routes(r) {
    r.get("/api/admin/commerce/return-reasons", ({ state }) => ({ return_reasons: state.returnReasons }));

    r.post("/api/admin/commerce/return-reasons", ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      if (typeof input.value !== "string" || input.value === "") return badRequest("value is required");
      const reason = { id: `rr_${service.nextNumber("return-reason")}`, value: input.value, label: input.label };
      state.returnReasons.push(reason);
      return { return_reason: reason };
    });

    r.get("/api/admin/commerce/returns", ({ state, query }) => {
      const orderId = query.get("order_id");
      return { returns: orderId ? state.returns.filter((x) => x.order_id === orderId) : state.returns };
    });

    r.post("/api/admin/commerce/returns", ({ state, body, service }) => {
      const orderId = (body as Json | null)?.order_id;
      if (!state.orders.some((o) => o.id === orderId)) return notFound("订单不存在");
      const record: Json = { id: `ret_01HZRETURN${String(service.nextNumber("return")).padStart(4, "0")}`, order_id: orderId, status: "open", items: [] };
      state.returns.push(record);
      return { return: record };
    });

    const find = (returns: Json[], id: string) => returns.find((x) => x.id === id);

    r.post("/api/admin/commerce/returns/:id/request-items", ({ state, params, body }) => {
      const record = find(state.returns, params.id);
      if (!record) return notFound("退货单不存在");
      for (const item of itemsOf(body)) {
        (record.items as Json[]).push({ item_id: item.id, quantity: item.quantity, ...(item.reason_id ? { reason_id: item.reason_id } : {}) });
      }
      return { return: record };
    });

    r.post("/api/admin/commerce/returns/:id/request", ({ state, params }) => {
      const record = find(state.returns, params.id);
      if (!record) return notFound("退货单不存在");
      record.status = "requested";
      return { return: record };
    });

    r.post("/api/admin/commerce/returns/:id/receive", ({ state, params }) => {
      const record = find(state.returns, params.id);
      if (!record) return notFound("退货单不存在");
      if (record.status !== "requested") return badRequest("退货单未申请");
      record.received = [];
      return { return: record };
    });

    r.post("/api/admin/commerce/returns/:id/receive-items", ({ state, params, body }) => {
      const record = find(state.returns, params.id);
      if (!record || !Array.isArray(record.received)) return notFound("退货单不存在");
      for (const item of itemsOf(body)) (record.received as Json[]).push({ item_id: item.id, quantity: item.quantity });
      return { return: record };
    });

    r.post("/api/admin/commerce/returns/:id/receive/confirm", ({ state, params }) => {
      const record = find(state.returns, params.id);
      if (!record || !Array.isArray(record.received)) return notFound("退货单不存在");
      const requested = (record.items as Json[]).reduce((sum, i) => sum + Number(i.quantity), 0);
      const received = (record.received as Json[]).reduce((sum, i) => sum + Number(i.quantity), 0);
      record.status = received >= requested ? "received" : "partially_received";
      delete record.received;
      const order = state.orders.find((o) => o.id === record.order_id);
      if (order) order.fulfillment_status = "partially_returned";
      return { return: record };
    });
  },
};

