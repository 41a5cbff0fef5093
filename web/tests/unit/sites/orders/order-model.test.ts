import { describe, expect, it } from "vitest";
import {
  customerName,
  customerTag,
  destinationText,
  displayStatus,
  filterPage,
  orderActions,
  orderNumber,
  timelinePosition,
  toOrder,
  itemQuantity,
  pageBackFromEmpty,
} from "../../../../src/features/sites/orders/order-model";
import { fulfillmentBody, refundBody, returnReceiveItems, returnRequestItems } from "../../../../src/features/sites/orders/order-requests";

describe("display status and timeline", () => {
  it.each([
    ["canceled", "refunded", "fulfilled", "canceled", -1],
    ["completed", "partially_refunded", "fulfilled", "refunded", 3],
    ["completed", "captured", "fulfilled", "completed", 3],
    ["pending", "captured", "fulfilled", "fulfilling", 2],
    ["pending", "awaiting", "partially_fulfilled", "fulfilling", 2],
    ["pending", "captured", "not_fulfilled", "paid", 1],
    ["pending", "not_paid", "", "pending", 0],
    ["pending", "awaiting", "not_fulfilled", "pending", 0],
    ["requires_action", "requires_action", "", "requires_action", -1],
    ["archived", "captured_elsewhere", "", "archived", -1],
  ])("%s / %s / %s shows %s at %i", (status, payment_status, fulfillment_status, shown, position) => {
    const display = displayStatus({ status, payment_status, fulfillment_status });
    expect(display).toBe(shown);
    expect(timelinePosition(display)).toBe(position);
  });
});

describe("actions an order offers", () => {
  it.each([
    [{ status: "pending", payment_status: "awaiting", fulfillment_status: "not_fulfilled", payment_collection_status: "authorized" }, ["capture", "cancel"]],
    [{ status: "pending", payment_status: "captured", fulfillment_status: "not_fulfilled", payment_collection_status: "completed" }, ["fulfill", "cancel"]],
    [{ status: "pending", payment_status: "captured", fulfillment_status: "", payment_collection_status: "completed" }, ["fulfill"]],
    [{ status: "pending", payment_status: "captured", fulfillment_status: "partially_fulfilled", payment_collection_status: "" }, ["fulfill", "return"]],
    [{ status: "pending", payment_status: "captured", fulfillment_status: "fulfilled", payment_collection_status: "" }, ["complete", "return"]],
    [{ status: "completed", payment_status: "captured", fulfillment_status: "shipped", payment_collection_status: "" }, ["return", "refund"]],
    [{ status: "completed", payment_status: "partially_refunded", fulfillment_status: "fulfilled", payment_collection_status: "" }, ["return"]],
    [{ status: "pending", payment_status: "refunded", fulfillment_status: "not_fulfilled", payment_collection_status: "authorized" }, ["cancel"]],
    [{ status: "canceled", payment_status: "awaiting", fulfillment_status: "fulfilled", payment_collection_status: "authorized" }, []],
  ])("%j offers %j", (order, actions) => {
    expect(orderActions(order)).toEqual(actions);
  });

  it("an order without items, address or payments renders dashes and offers only what its statuses allow", () => {
    const order = toOrder({ id: "o1", status: "pending", payment_status: "captured", items: null, shipping_address: "x", payment_collections: [null] });
    expect(order.items).toEqual([]);
    expect(customerName(order)).toBe("—");
    expect(destinationText(order.shipping_address?.country_code)).toBe("—");
    expect(orderActions(order)).toEqual(["fulfill"]);
    expect(toOrder("not an order").id).toBe("");
  });
});

describe("texts", () => {
  it.each([
    ["abc", "prf_22ci"],
    ["", null],
    ["buyer@example.test", customerTag("buyer@example.test")],
  ])("customer tag of %j is %j", (email, tag) => {
    expect(customerTag(email)).toBe(tag);
  });

  it("tags are five base-36 digits at most, also for long emails whose hash wraps", () => {
    expect(customerTag("a.very.long.address+tag@example-shop.test")).toMatch(/^prf_[0-9a-z]{1,5}$/);
  });

  it.each([
    [42, "ORD-000042"],
    ["1234567", "ORD-1234567"],
  ])("order number of %j", (id, text) => expect(orderNumber(id)).toBe(text));

  it.each([
    ["us", "北美 (US)"],
    ["CN", "中国 (CN)"],
    ["fr", "法国 (FR)"],
    ["br", "BR"],
    ["", "—"],
    [undefined, "—"],
  ])("destination of %j", (code, text) => expect(destinationText(code)).toBe(text));

  it.each([
    [{ shipping_address: { first_name: " Lin", last_name: "", country_code: "" }, email: "x@y" }, "Lin"],
    [{ shipping_address: null, email: "mei@example.test" }, "mei"],
    [{ shipping_address: null, email: "" }, "—"],
  ])("customer name of %j", (order, name) => expect(customerName(order)).toBe(name));
});

describe("page filters", () => {
  const orders = [
    toOrder({ id: "a", payment_status: "captured", fulfillment_status: "fulfilled" }),
    toOrder({ id: "b", payment_status: "captured" }),
    toOrder({ id: "c", payment_status: "requires_action", fulfillment_status: "not_fulfilled" }),
    toOrder({ id: "d", payment_status: "partially_refunded", fulfillment_status: "returned" }),
  ];
  it.each([
    [null, null, ["a", "b", "c", "d"]],
    ["pay_captured", null, ["a", "b"]],
    ["pay_pending", null, ["c"]],
    [null, "ff_pending", ["b", "c"]],
    ["pay_captured", "ff_done", ["a"]],
    ["pay_refunded", "ff_done", ["d"]],
  ])("payment %s and delivery %s", (payment, delivery, ids) => {
    expect(filterPage(orders, payment, delivery).map((o) => o.id)).toEqual(ids);
  });
});

describe("dialog checks", () => {
  const items = toOrder({
    items: [
      { id: "i1", title: "锅", quantity: 3, total: 900 },
      { id: "i2", title: "铲", quantity: 1, total: 100 },
    ],
  }).items;

  it.each([
    ["0", 3, null],
    ["abc", 3, null],
    ["", 3, null],
    ["１x", 3, null],
    ["2", 3, 2],
    ["3", 3, 3],
    ["9", 3, null],
    ["-4", 3, null],
    ["2.9", 3, null],
    ["２", 3, 2],
  ])("quantity %j of %i is %j", (text, max, quantity) => expect(itemQuantity(text, max)).toBe(quantity));

  // A number outside 1..the item's quantity is refused as typed, never turned into another one.
  it.each([
    ["4", "fulfilment", "「锅」的数量：请输入 1 到 3 之间的整数"],
    ["0", "fulfilment", "「锅」的数量：请输入 1 到 3 之间的整数"],
    ["1.5", "return", "「锅」的数量：请输入 1 到 3 之间的整数"],
  ])("a ticked quantity %j refuses the %s with %j", (text, dialog, error) => {
    const choices = { i1: { ticked: true, quantity: text }, i2: { ticked: true, quantity: "1" } };
    const checked = dialog === "fulfilment" ? fulfillmentBody(items, choices, "", "") : returnRequestItems(items, choices, "");
    expect(checked).toEqual({ ok: false, error });
  });

  // Neither dialog sends while a ticked item's quantity holds no number: the old quantity is never sent for it.
  it.each([
    ["abc", "fulfilment"],
    ["", "fulfilment"],
    ["１x", "fulfilment"],
    ["abc", "return"],
    ["", "return"],
    ["１x", "return"],
  ])("a ticked quantity %j refuses the %s, naming the item", (text, dialog) => {
    const choices = { i1: { ticked: true, quantity: text }, i2: { ticked: true, quantity: "1" } };
    const checked = dialog === "fulfilment" ? fulfillmentBody(items, choices, "", "") : returnRequestItems(items, choices, "");
    expect(checked).toEqual({ ok: false, error: "「锅」的数量：请输入数字" });
  });

  it("an unticked item's quantity is not read", () => {
    expect(returnRequestItems(items, { i1: { ticked: false, quantity: "abc" }, i2: { ticked: true, quantity: "1" } }, "")).toEqual({
      ok: true,
      value: [{ order_item_id: "i2", quantity: 1 }],
    });
  });

  it("fulfilment needs a ticked item, trims and leaves out empty tracking and carrier", () => {
    expect(fulfillmentBody(items, { i1: { ticked: false, quantity: "3" } }, "", "")).toEqual({ ok: false, error: "请至少选择一件商品" });
    expect(fulfillmentBody(items, { i1: { ticked: true, quantity: "2" }, i2: { ticked: false, quantity: "1" } }, " SF1 ", "  ")).toEqual({
      ok: true,
      value: { items: [{ id: "i1", quantity: 2 }], tracking_number: "SF1" },
    });
  });

  it.each([
    ["19.99", 1999, { ok: true, value: { amount: 1999 } }],
    ["20", 1999, { ok: false, error: "退款金额不能超过订单总额" }],
    ["0", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["abc", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["12abc", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["1e3", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["-1", 1999, { ok: false, error: "请输入有效的退款金额" }],
    ["1.005", 1999, { ok: false, error: "退款金额：最多两位小数" }],
    ["19.999", 1999, { ok: false, error: "退款金额：最多两位小数" }],
    ["19.990", 1999, { ok: true, value: { amount: 1999 } }],
    ["99999999999999999999", 1999, { ok: false, error: "退款金额：金额过大" }],
    ["0.29", 1999, { ok: true, value: { amount: 29 } }],
  ])("refund of %j against %i", (text, total, result) => {
    expect(refundBody(text, "", total)).toEqual(result);
  });

  it("a refund reason is trimmed and sent only when given", () => {
    expect(refundBody("1", " 客户申请退款 ", 500)).toEqual({ ok: true, value: { amount: 100, reason: "客户申请退款" } });
  });

  it("return items carry the chosen reason; receiving needs the return's items", () => {
    expect(returnRequestItems(items, {}, "rr_1")).toEqual({ ok: false, error: "请至少选择一件退货商品" });
    expect(returnRequestItems(items, { i2: { ticked: true, quantity: "1" } }, "rr_1")).toEqual({
      ok: true,
      value: [{ order_item_id: "i2", quantity: 1, reason_id: "rr_1" }],
    });
    expect(returnRequestItems(items, { i1: { ticked: true, quantity: "2" } }, "")).toEqual({ ok: true, value: [{ order_item_id: "i1", quantity: 2 }] });
    expect(returnReceiveItems({ id: "r", status: "requested", items: [] })).toEqual({ ok: false, error: "该退货单无商品明细" });
    expect(returnReceiveItems({ id: "r", status: "requested", items: [{ item_id: "i1", quantity: 2 }] })).toEqual({
      ok: true,
      value: [{ order_item_id: "i1", quantity: 2 }],
    });
  });
});

describe("a page that answered empty", () => {
  it.each([
    [1, 0, 20, 0],
    [1, 5, 25, null],
    [0, 0, 0, null],
    [4, 0, 41, 2],
    [2, 0, 61, 1],
    [3, 0, 0, 0],
  ])("page index %i with %i rows of %i goes back to %j", (shown, rows, count, back) => {
    expect(pageBackFromEmpty(shown, rows, count)).toBe(back);
  });
});
