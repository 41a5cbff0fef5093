// Payments of orders: capturing an authorised payment and refunding a captured one.
// A payment is found through the order whose first collection holds it.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

function orderOfPayment(orders: Json[], paymentId: string): { order: Json; collection: Json } | null {
  for (const order of orders) {
    const collections = Array.isArray(order.payment_collections) ? (order.payment_collections as Json[]) : [];
    for (const collection of collections) {
      const payments = Array.isArray(collection.payments) ? (collection.payments as Json[]) : [];
      if (payments.some((p) => p.id === paymentId)) return { order, collection };
    }
  }
  return null;
}

export const paymentsFeature: SiteFeature = {
  name: "payments",
  seed: () => ({}),
  routes(r) {
    r.post("/api/admin/commerce/payments/:id/capture", ({ state, params }) => {
      const found = orderOfPayment(state.orders, params.id);
      if (!found) return notFound("Payment not found");
      if (found.collection.status !== "authorized") return badRequest("Payment is not authorized");
      found.collection.status = "completed";
      found.order.payment_status = "captured";
      return { payment: { id: params.id, captured_at: "2025-03-02T09:00:00.000Z" } };
    });

    r.post("/api/admin/commerce/payments/:id/refund", ({ state, params, body }) => {
      const found = orderOfPayment(state.orders, params.id);
      if (!found) return notFound("Payment not found");
      const amount = Number((body as Json | null)?.amount);
      const total = Number(found.order.total);
      const refunded = Number(found.order.refunded_total ?? 0);
      if (!Number.isInteger(amount) || amount <= 0) return badRequest("Invalid refund amount");
      if (refunded + amount > total) return badRequest("Refund amount exceeds the captured amount");
      found.order.refunded_total = refunded + amount;
      found.order.payment_status = refunded + amount === total ? "refunded" : "partially_refunded";
      return { payment: { id: params.id, amount } };
    });
  },
};
