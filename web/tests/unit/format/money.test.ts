import { describe, expect, it } from "vitest";
import { formatMoney } from "../../../src/lib/format/money";

describe("formatMoney", () => {
  it.each([
    [123456, "usd", "$1234.56"],
    [50, "USD", "$0.50"],
    [9990, "cny", "¥99.90"],
    [1999, "eur", "EUR 19.99"],
    [100, undefined, "$1.00"],
    [undefined, "gbp", "GBP 0.00"],
    [-250, "usd", "$-2.50"],
    [Number.NaN, "usd", "$0.00"],
    ["12", "usd", "$0.00"],
    [100, "", "$1.00"],
  ])("%s %s gives %s", (amount, currency, text) => {
    expect(formatMoney(amount, currency)).toBe(text);
  });
});
