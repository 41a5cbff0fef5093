// The order desk's rules: orders and returns as the page reads them, the display
// status and its timeline position, which actions an order offers, the list's
// tabs and page filters, and the texts of numbers, customers and places.

import { isObject, listOf, numberOf, textOf } from "../api/site-records";
import { integerPart } from "../utils/decimal-text";
import { quantityTaken, type QuantityRule } from "../utils/quantity-rule";

export interface OrderItem {
  id: string;
  title: string;
  variant_title: string;
  quantity: number;
  total: number;
}

export interface OrderRecord {
  id: string;
  display_id: string;
  status: string;
  payment_status: string;
  /** Empty when the order has none. */
  fulfillment_status: string;
  email: string;
  created_at: string;
  total: number;
  currency_code: string;
  items: OrderItem[];
  shipping_address: { first_name: string; last_name: string; country_code: string } | null;
  /** The `status` of the first payment collection, empty when there is none. */
  payment_collection_status: string;
}

export interface ReturnRecord {
  id: string;
  status: string;
  items: Array<{ item_id: string; quantity: number }>;
}

export interface ReturnReason {
  id: string;
  value: string;
  label: string;
}

function toItem(value: unknown): OrderItem {
  const item = isObject(value) ? value : {};
  return {
    id: textOf(item.id),
    title: textOf(item.title),
    variant_title: textOf(item.variant_title),
    quantity: Math.max(0, Math.trunc(numberOf(item.quantity))),
    total: numberOf(item.total),
  };
}

/** An order from any value: missing fields are empty, never a crash. */
export function toOrder(value: unknown): OrderRecord {
  const order = isObject(value) ? value : {};
  const address = isObject(order.shipping_address) ? order.shipping_address : null;
  const [collection] = listOf(order, "payment_collections");
  return {
    id: textOf(order.id),
    display_id: textOf(order.display_id),
    status: textOf(order.status),
    payment_status: textOf(order.payment_status),
    fulfillment_status: textOf(order.fulfillment_status),
    email: textOf(order.email),
    created_at: textOf(order.created_at),
    total: numberOf(order.total),
    currency_code: textOf(order.currency_code),
    items: listOf(order, "items").map(toItem),
    shipping_address: address
      ? { first_name: textOf(address.first_name), last_name: textOf(address.last_name), country_code: textOf(address.country_code) }
      : null,
    payment_collection_status: isObject(collection) ? textOf(collection.status) : "",
  };
}

export function toReturn(value: unknown): ReturnRecord {
  const record = isObject(value) ? value : {};
  return {
    id: textOf(record.id),
    status: textOf(record.status),
    items: listOf(record, "items")
      .filter(isObject)
      .map((item) => ({ item_id: textOf(item.item_id), quantity: Math.trunc(numberOf(item.quantity)) })),
  };
}

export function toReturnReason(value: unknown): ReturnReason {
  const reason = isObject(value) ? value : {};
  return { id: textOf(reason.id), value: textOf(reason.value), label: textOf(reason.label) };
}

// ---- display status and timeline -------------------------------------------------

export type OrderDisplayStatus = "canceled" | "refunded" | "completed" | "fulfilling" | "paid" | "pending" | (string & {});

type StatusFields = Pick<OrderRecord, "status" | "payment_status" | "fulfillment_status">;

/** The first rule that matches: canceled, refunded, completed, fulfilling, paid, pending, else `status`. */
export function displayStatus({ status, payment_status, fulfillment_status }: StatusFields): OrderDisplayStatus {
  if (status === "canceled") return "canceled";
  if (payment_status === "refunded" || payment_status === "partially_refunded") return "refunded";
  if (status === "completed") return "completed";
  if (fulfillment_status === "partially_fulfilled" || fulfillment_status === "fulfilled") return "fulfilling";
  if (payment_status === "captured") return "paid";
  if (payment_status === "not_paid" || payment_status === "awaiting") return "pending";
  return status;
}

export const TIMELINE_STEPS: ReadonlyArray<{ key: string; label: string }> = [
  { key: "pending", label: "待付款" },
  { key: "paid", label: "已付款" },
  { key: "fulfilling", label: "发货中" },
  { key: "completed", label: "已完成" },
];

/** Where a display status stands on the timeline; −1 lights no step. */
export function timelinePosition(status: OrderDisplayStatus): number {
  switch (status) {
    case "pending":
      return 0;
    case "paid":
      return 1;
    case "fulfilling":
      return 2;
    case "completed":
    case "refunded":
      return 3;
    default:
      return -1;
  }
}

// ---- actions -------------------------------------------------------------------------

export type OrderAction = "capture" | "fulfill" | "complete" | "cancel" | "return" | "refund";

export const ACTION_LABELS: Record<OrderAction, string> = {
  capture: "确认收款",
  fulfill: "发货",
  complete: "完成订单",
  cancel: "取消订单",
  return: "退货",
  refund: "退款",
};

/** What an action shows when it fails without a message of its own. */
export const ACTION_FAILURES: Record<OrderAction | "receive", string> = {
  capture: "收款失败",
  fulfill: "发货失败",
  complete: "完成订单失败",
  cancel: "取消失败",
  return: "退货申请失败",
  refund: "退款失败",
  receive: "确认收货失败",
};

const NOT_FULLY_FULFILLED = new Set(["", "not_fulfilled", "partially_fulfilled"]);
const RETURNABLE = new Set(["fulfilled", "shipped", "partially_fulfilled", "partially_shipped", "partially_returned"]);

/** The actions the order offers, in the order of its buttons. */
export function orderActions(order: StatusFields & Pick<OrderRecord, "payment_collection_status">): OrderAction[] {
  const { status, payment_status: pay, fulfillment_status: ff } = order;
  const live = status !== "canceled";
  const offered: Array<[OrderAction, boolean]> = [
    ["capture", live && pay !== "captured" && pay !== "refunded" && order.payment_collection_status === "authorized"],
    ["fulfill", live && pay === "captured" && NOT_FULLY_FULFILLED.has(ff)],
    ["complete", status === "pending" && pay === "captured" && (ff === "fulfilled" || ff === "shipped")],
    ["cancel", status === "pending" && ff === "not_fulfilled"],
    ["return", live && RETURNABLE.has(ff)],
    ["refund", status === "completed" && pay === "captured"],
  ];
  return offered.filter(([, yes]) => yes).map(([action]) => action);
}

// ---- list tabs and page filters -----------------------------------------------------

export type StatusTabKey = "all" | "pending" | "completed" | "canceled";

export const STATUS_TABS: ReadonlyArray<{ key: StatusTabKey; label: string; status?: string }> = [
  { key: "all", label: "全部" },
  { key: "pending", label: "待处理", status: "pending" },
  { key: "completed", label: "已完成", status: "completed" },
  { key: "canceled", label: "已取消", status: "canceled" },
];

export interface PageFilter {
  key: string;
  label: string;
  matches: ReadonlySet<string>;
}

export const PAYMENT_FILTERS: readonly PageFilter[] = [
  { key: "pay_pending", label: "待付款", matches: new Set(["not_paid", "awaiting", "requires_action"]) },
  { key: "pay_captured", label: "已付款", matches: new Set(["captured"]) },
  { key: "pay_refunded", label: "已退款", matches: new Set(["refunded", "partially_refunded"]) },
];

export const FULFILLMENT_FILTERS: readonly PageFilter[] = [
  { key: "ff_pending", label: "待发货", matches: new Set(["", "not_fulfilled"]) },
  { key: "ff_partial", label: "发货中", matches: new Set(["partially_fulfilled", "partially_shipped"]) },
  { key: "ff_done", label: "已发货", matches: new Set(["fulfilled", "shipped", "partially_returned", "returned"]) },
];

/** The orders of the current page that pass both filters (a null key lets everything through). */
export function filterPage(orders: OrderRecord[], paymentKey: string | null, fulfillmentKey: string | null): OrderRecord[] {
  const payment = PAYMENT_FILTERS.find((f) => f.key === paymentKey);
  const fulfillment = FULFILLMENT_FILTERS.find((f) => f.key === fulfillmentKey);
  return orders.filter(
    (o) => (!payment || payment.matches.has(o.payment_status)) && (!fulfillment || fulfillment.matches.has(o.fulfillment_status)),
  );
}

export const PAGE_SIZE = 20;

export function pageCount(count: number): number {
  return Math.max(1, Math.ceil(count / PAGE_SIZE));
}

/**
 * The page to go back to when the page shown answered without rows though it is not the first
 * (orders went between the moves): the last page the reply's count has, else the one before;
 * null when the page shown has rows or is the first.
 */
export function pageBackFromEmpty(shownPage: number, rowCount: number, count: number): number | null {
  if (shownPage === 0 || rowCount > 0) return null;
  return Math.max(0, Math.min(shownPage - 1, pageCount(count) - 1));
}

// ---- texts --------------------------------------------------------------------------

/** "ORD-" and the number left-padded to six digits: 42 gives "ORD-000042". */
export function orderNumber(displayId: string | number): string {
  return `ORD-${String(displayId).padStart(6, "0")}`;
}

/**
 * "prf_" and the first five base-36 digits of the email's 32-bit string hash
 * (h = h × 31 + code unit, wrapped to signed 32 bits; absolute value). No email, no tag.
 */
export function customerTag(email: string): string | null {
  if (email === "") return null;
  let hash = 0;
  for (let i = 0; i < email.length; i += 1) hash = (Math.imul(hash, 31) + email.charCodeAt(i)) | 0;
  return `prf_${Math.abs(hash).toString(36).slice(0, 5)}`;
}

/** The shipping name, else the part of the email before "@", else "—". */
export function customerName(order: Pick<OrderRecord, "shipping_address" | "email">): string {
  const address = order.shipping_address;
  const name = `${address?.first_name ?? ""} ${address?.last_name ?? ""}`.trim();
  if (name !== "") return name;
  const local = order.email.split("@")[0];
  return local !== "" ? local : "—";
}

export function itemCountText(items: OrderItem[]): string {
  return `${items.reduce((sum, item) => sum + item.quantity, 0)} 件`;
}

const DESTINATIONS: Record<string, string> = {
  US: "北美 (US)",
  CN: "中国 (CN)",
  GB: "英国 (GB)",
  DE: "德国 (DE)",
  JP: "日本 (JP)",
  CA: "加拿大 (CA)",
  AU: "澳大利亚 (AU)",
  FR: "法国 (FR)",
};

/** 收货地区: a named region, another code in upper case, or "—". */
export function destinationText(countryCode: string | undefined): string {
  const code = (countryCode ?? "").toUpperCase();
  if (code === "") return "—";
  return Object.hasOwn(DESTINATIONS, code) ? DESTINATIONS[code] : code;
}

/** 结算币种: the currency in upper case, "USD" when missing. */
export function settlementCurrency(currencyCode: string): string {
  return currencyCode === "" ? "USD" : currencyCode.toUpperCase();
}

const two = (n: number) => String(n).padStart(2, "0");

function localDate(value: string): Date | null {
  if (value === "") return null;
  const date = new Date(value);
  return Number.isFinite(date.getTime()) ? date : null;
}

/** MM-DD in local time; empty for a missing date. */
export function monthDay(value: string): string {
  const date = localDate(value);
  return date ? `${two(date.getMonth() + 1)}-${two(date.getDate())}` : "";
}

/** YYYY-MM-DD in local time; empty for a missing date. */
export function fullDate(value: string): string {
  const date = localDate(value);
  return date ? `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}` : "";
}

// ---- returns ------------------------------------------------------------------------

export const DEFAULT_RETURN_REASONS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "defective", label: "商品损坏/瑕疵" },
  { value: "wrong_item", label: "发错商品" },
  { value: "not_as_described", label: "与描述不符" },
  { value: "no_longer_needed", label: "不再需要" },
];

const RETURN_STATUSES: Record<string, { label: string; color: "warning" | "success" }> = {
  open: { label: "草稿", color: "warning" },
  requested: { label: "待收货", color: "warning" },
  received: { label: "已收货", color: "success" },
  partially_received: { label: "部分收货", color: "warning" },
  canceled: { label: "已取消", color: "warning" },
};

export function returnStatusLook(status: string): { label: string; color: "warning" | "success" } {
  return Object.hasOwn(RETURN_STATUSES, status) ? RETURN_STATUSES[status] : { label: status || "—", color: "warning" };
}

/** What an item's quantity field takes: a whole number from 1 to the item's quantity. */
export const itemQuantityRule = (max: number): QuantityRule => ({ kind: "count", min: 1, max: Math.max(max, 1) });

/** A typed quantity as typed; null for an empty text or one its field refuses (no number, outside 1..max, a fraction). */
export function itemQuantity(text: string, max: number): number | null {
  return quantityTaken(text, itemQuantityRule(max)) ? integerPart(text) : null;
}
