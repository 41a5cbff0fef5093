// The requests the order desk builds from its dialogs, each checked before
// anything is sent: a failed check is the text to show, never a request.

import type { FulfillBody } from "../api/site-api";
import type { RefundBody, ReturnReceiveItem, ReturnRequestItem } from "../api/site-flows";
import { siteApi } from "../api/site-api";
import { listOf } from "../api/site-records";
import { toMinorUnits } from "../utils/decimal-text";
import { AMOUNT_TOO_LARGE, quantityFailure, quantityRefusal, TWO_DECIMALS_AT_MOST, type QuantityRule } from "../utils/quantity-rule";
import { DEFAULT_RETURN_REASONS, itemQuantity, itemQuantityRule, toReturnReason, type OrderItem, type ReturnReason, type ReturnRecord } from "./order-model";

/** A line item as a dialog holds it: ticked or not, with the quantity's text as its field holds it. */
export interface ItemChoice {
  ticked: boolean;
  quantity: string;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; error: string };

const fail = (error: string): Checked<never> => ({ ok: false, error });

/**
 * The ticked items with their quantities as typed, or the failure of the first ticked item whose
 * field its rule refuses (empty, no number, outside 1..the item's quantity): nothing is sent then.
 */
function tickedItems(items: OrderItem[], choices: Record<string, ItemChoice>): Checked<Array<{ id: string; quantity: number }>> {
  const chosen: Array<{ id: string; quantity: number }> = [];
  for (const item of items) {
    const choice = choices[item.id];
    if (!choice?.ticked) continue;
    const quantity = itemQuantity(choice.quantity, item.quantity);
    if (quantity === null) return fail(quantityFailure(`「${item.title || item.id}」的数量`, choice.quantity, itemQuantityRule(item.quantity)));
    chosen.push({ id: item.id, quantity });
  }
  return { ok: true, value: chosen };
}

/** Every item ticked with its full quantity (the fulfilment dialog's start). */
export function allItemsChosen(items: OrderItem[]): Record<string, ItemChoice> {
  return Object.fromEntries(items.map((item) => [item.id, { ticked: true, quantity: String(Math.max(item.quantity, 1)) }]));
}

/** Nothing ticked, every quantity 1 (the return dialog's start). */
export function noItemsChosen(items: OrderItem[]): Record<string, ItemChoice> {
  return Object.fromEntries(items.map((item) => [item.id, { ticked: false, quantity: "1" }]));
}

export function fulfillmentBody(
  items: OrderItem[],
  choices: Record<string, ItemChoice>,
  trackingNumber: string,
  carrier: string,
): Checked<FulfillBody> {
  const chosen = tickedItems(items, choices);
  if (!chosen.ok) return chosen;
  if (chosen.value.length === 0) return fail("请至少选择一件商品");
  const body: FulfillBody = { items: chosen.value };
  if (trackingNumber.trim() !== "") body.tracking_number = trackingNumber.trim();
  if (carrier.trim() !== "") body.carrier = carrier.trim();
  return { ok: true, value: body };
}

/** The refund field's starting text: the total in whole units ("19.99" for 1999). */
export function refundAmountText(total: number): string {
  return String(total / 100);
}

/** What the refund field takes: an amount above 0, at most the order's total, two decimals at most. */
export const refundRule = (total: number): QuantityRule => ({ kind: "money", min: 0, aboveMin: true, max: Math.max(total, 0) });

/**
 * The refund body from the typed amount: the whole text must be a decimal number of at most two
 * decimals (never rounded), converted exactly to hundredths, above 0 and not above the order's total.
 */
export function refundBody(amountText: string, reason: string, total: number): Checked<RefundBody> {
  const refusal = quantityRefusal(amountText, refundRule(total));
  if (refusal === TWO_DECIMALS_AT_MOST || refusal === AMOUNT_TOO_LARGE) return fail(`退款金额：${refusal}`);
  const amount = toMinorUnits(amountText);
  if (amount === null || amount <= 0) return fail("请输入有效的退款金额");
  if (amount > total) return fail("退款金额不能超过订单总额");
  const body: RefundBody = { amount };
  if (reason.trim() !== "") body.reason = reason.trim();
  return { ok: true, value: body };
}

export function returnRequestItems(
  items: OrderItem[],
  choices: Record<string, ItemChoice>,
  reasonId: string,
): Checked<ReturnRequestItem[]> {
  const chosen = tickedItems(items, choices);
  if (!chosen.ok) return chosen;
  if (chosen.value.length === 0) return fail("请至少选择一件退货商品");
  return {
    ok: true,
    value: chosen.value.map(({ id, quantity }) => ({ order_item_id: id, quantity, ...(reasonId ? { reason_id: reasonId } : {}) })),
  };
}

export function returnReceiveItems(record: ReturnRecord): Checked<ReturnReceiveItem[]> {
  if (record.items.length === 0) return fail("该退货单无商品明细");
  return { ok: true, value: record.items.map((item) => ({ order_item_id: item.item_id, quantity: item.quantity })) };
}

/**
 * The site's return reasons. A site without any gets the default reasons first,
 * created one after another (a failed create is skipped). Empty when fetching fails.
 */
export async function loadReturnReasons(): Promise<ReturnReason[]> {
  const fetchReasons = async () => listOf(await siteApi.returnReasons.list(), "return_reasons").map(toReturnReason);
  try {
    const reasons = await fetchReasons();
    if (reasons.length > 0) return reasons;
    for (const reason of DEFAULT_RETURN_REASONS) {
      await siteApi.returnReasons.create({ value: reason.value, label: reason.label }).catch(() => undefined);
    }
    return await fetchReasons();
  } catch {
    return [];
  }
}
