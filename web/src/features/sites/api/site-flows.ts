// Operations of the site service that take several requests. Each stops at the
// first failing request and fails with its error; requests already made stay made.

import { siteFetch } from "./site-client";
import { seg } from "./site-query";
import { isObject, listOf, textOf, type JsonObject } from "./site-records";

export const NO_PAYMENT = "该订单没有付款记录";
export const NO_RETURN = "The service returned no return id";

const COMMERCE = "/api/admin/commerce";

export interface ReturnRequestItem {
  order_item_id: string;
  quantity: number;
  reason_id?: string;
}

export interface ReturnReceiveItem {
  order_item_id: string;
  quantity: number;
}

export interface RefundBody extends JsonObject {
  /** Minor units of the order's currency. */
  amount: number;
  reason?: string;
}

/** The first payment of the order's first payment collection. */
async function firstPaymentId(orderId: string): Promise<string> {
  const reply = await siteFetch(`${COMMERCE}/orders/${seg(orderId)}?fields=*payment_collections,*payment_collections.payments`);
  const order = isObject(reply.order) ? reply.order : {};
  const [collection] = listOf(order, "payment_collections");
  const [payment] = listOf(collection, "payments");
  const id = isObject(payment) ? textOf(payment.id) : "";
  if (id === "") throw new Error(NO_PAYMENT);
  return id;
}

export async function captureOrderPayment(orderId: string): Promise<JsonObject> {
  const paymentId = await firstPaymentId(orderId);
  return siteFetch(`${COMMERCE}/payments/${seg(paymentId)}/capture`, { method: "POST", body: "{}" });
}

export async function refundOrderPayment(orderId: string, body: RefundBody): Promise<JsonObject> {
  const paymentId = await firstPaymentId(orderId);
  return siteFetch(`${COMMERCE}/payments/${seg(paymentId)}/refund`, { method: "POST", body: JSON.stringify(body) });
}

const post = (path: string, body: unknown) => siteFetch(path, { method: "POST", body: JSON.stringify(body) });

/** Opens a return, adds the items one by one, then requests it; resolves with the last reply. */
export async function requestReturn(orderId: string, items: ReturnRequestItem[], locationId?: string): Promise<JsonObject> {
  const opened = await post(`${COMMERCE}/returns`, locationId ? { order_id: orderId, location_id: locationId } : { order_id: orderId });
  const returnId = isObject(opened.return) ? textOf(opened.return.id) : "";
  if (returnId === "") throw new Error(NO_RETURN);
  const base = `${COMMERCE}/returns/${seg(returnId)}`;
  for (const item of items) {
    const entry: JsonObject = { id: item.order_item_id, quantity: item.quantity };
    if (item.reason_id) entry.reason_id = item.reason_id;
    await post(`${base}/request-items`, { items: [entry] });
  }
  return post(`${base}/request`, {});
}

/** Starts receiving a return, receives the items one by one, then confirms; resolves with the last reply. */
export async function receiveReturn(returnId: string, items: ReturnReceiveItem[]): Promise<JsonObject> {
  const base = `${COMMERCE}/returns/${seg(returnId)}`;
  await post(`${base}/receive`, {});
  for (const item of items) {
    await post(`${base}/receive-items`, { items: [{ id: item.order_item_id, quantity: item.quantity }] });
  }
  return post(`${base}/receive/confirm`, {});
}
