// The storefront's number fields take a number as typed or refuse it in their words: never clamped,
// rounded or read through a binary float.

import { describe, expect, it } from "vitest";
import { AMOUNT_TOO_LARGE, quantityRefusal, quantityTaken, TWO_DECIMALS_AT_MOST, type QuantityRule } from "../../../src/features/sites/utils/quantity-rule";

const stock: QuantityRule = { kind: "count", min: 0 };
const ofTwo: QuantityRule = { kind: "count", min: 1, max: 2 };
const price: QuantityRule = { kind: "money", min: 0 };
const discount: QuantityRule = { kind: "money", min: 0, aboveMin: true };
const refund: QuantityRule = { kind: "money", min: 0, aboveMin: true, max: 1999 };
const percent: QuantityRule = { kind: "decimal", min: 0, max: 100, aboveMin: true };
const taxRate: QuantityRule = { kind: "decimal", min: 0, max: 100 };

describe("quantityRefusal", () => {
  it.each<[string, QuantityRule, string | null]>([
    ["", stock, null],
    ["12abc", stock, "请输入数字"],
    ["0", stock, null],
    ["７", stock, null],
    ["3.0", stock, null],
    ["-5", stock, "请输入不小于 0 的整数"],
    ["3.9", stock, "请输入不小于 0 的整数"],
    ["99999999999999999999", stock, "数量过大"],
    ["9007199254740991", stock, null],
    ["1", ofTwo, null],
    ["2", ofTwo, null],
    ["5", ofTwo, "请输入 1 到 2 之间的整数"],
    ["0", ofTwo, "请输入 1 到 2 之间的整数"],
    ["1.5", ofTwo, "请输入 1 到 2 之间的整数"],
    ["19.99", price, null],
    ["0", price, null],
    ["19.990", price, null],
    ["19.999", price, TWO_DECIMALS_AT_MOST],
    ["-1", price, "请输入不小于 0 的金额"],
    ["99999999999999999999", price, AMOUNT_TOO_LARGE],
    ["90071992547409.91", price, null],
    ["90071992547409.92", price, AMOUNT_TOO_LARGE],
    ["-19.99", { kind: "money" }, null],
    ["-99999999999999999999", { kind: "money" }, AMOUNT_TOO_LARGE],
    ["19.999", { kind: "money" }, TWO_DECIMALS_AT_MOST],
    ["0.001", discount, TWO_DECIMALS_AT_MOST],
    ["0", discount, "请输入大于 0 的金额"],
    ["0.01", discount, null],
    ["19.999", refund, TWO_DECIMALS_AT_MOST],
    ["19.99", refund, null],
    ["20", refund, "请输入大于 0、不超过 19.99 的金额"],
    ["0", percent, "请输入大于 0、不超过 100 的数"],
    ["100", percent, null],
    ["12.5", percent, null],
    ["100.0000000000000001", taxRate, "请输入 0 到 100 之间的数"],
    ["-0.0000000001", taxRate, "请输入 0 到 100 之间的数"],
    ["0", taxRate, null],
    ["8.25", { kind: "decimal", min: 0, max: 100, decimals: 4 }, null],
    ["8.123456", { kind: "decimal", min: 0, max: 100, decimals: 4 }, "最多 4 位小数"],
  ])("%j under %o: %j", (text, rule, refusal) => {
    expect(quantityRefusal(text, rule)).toBe(refusal);
    expect(quantityTaken(text, rule)).toBe(text !== "" && refusal === null);
  });
});
