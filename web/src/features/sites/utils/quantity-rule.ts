// What a number field of the storefront takes, and in which words it refuses the rest. A typed
// number is sent as typed or not at all: a value outside the field's range, or with more decimals
// than the field holds, is refused under the field and the form's confirm waits; nothing is
// clamped, rounded or turned into "不限". Texts are compared as decimals, never through binary
// floats ("100.0000000000000001" is above 100). An empty text is the form's affair (some say
// "不限" or "none" with it), so it is never refused here.

import { decimalParts, fromMinorUnits, type Decimal } from "./decimal-text";
import { NOT_A_NUMBER } from "./number-fields";

export type QuantityRule =
  /** A count of pieces or uses: an integer from `min` (to `max`). */
  | { kind: "count"; min: number; max?: number }
  /**
   * An amount in whole currency units, sent in hundredths: at most two decimals, no larger than
   * exact integers of hundredths hold, from `min` (above it when `aboveMin`; no bottom without
   * one) to `max` hundredths.
   */
  | { kind: "money"; min?: number; aboveMin?: boolean; max?: number }
  /** A decimal such as a percentage: from `min` (above it when `aboveMin`) to `max`, at most `decimals` decimals. */
  | { kind: "decimal"; min: number; max: number; aboveMin?: boolean; decimals?: number };

export const TWO_DECIMALS_AT_MOST = "最多两位小数";
export const AMOUNT_TOO_LARGE = "金额过大";
export const COUNT_TOO_LARGE = "数量过大";

export const countRangeText = (min: number, max?: number): string =>
  max === undefined ? `请输入不小于 ${min} 的整数` : `请输入 ${min} 到 ${max} 之间的整数`;

function moneyRangeText(rule: { min?: number; aboveMin?: boolean; max?: number }): string {
  const low = fromMinorUnits(rule.min ?? 0);
  if (rule.max === undefined) return rule.aboveMin ? `请输入大于 ${low} 的金额` : `请输入不小于 ${low} 的金额`;
  const high = fromMinorUnits(rule.max);
  return rule.aboveMin ? `请输入大于 ${low}、不超过 ${high} 的金额` : `请输入 ${low} 到 ${high} 之间的金额`;
}

const decimalRangeText = (rule: { min: number; max: number; aboveMin?: boolean }): string =>
  rule.aboveMin ? `请输入大于 ${rule.min}、不超过 ${rule.max} 的数` : `请输入 ${rule.min} 到 ${rule.max} 之间的数`;

const decimalsText = (decimals: number): string => (decimals === 0 ? "请输入整数" : decimals === 2 ? TWO_DECIMALS_AT_MOST : `最多 ${decimals} 位小数`);

/** The decimal as an integer count of 10^-scale (scale at least its fraction's length). */
function scaled(decimal: Decimal, scale: number): bigint {
  const digits = BigInt(decimal.whole + decimal.fraction.padEnd(scale, "0"));
  return decimal.negative ? -digits : digits;
}

/** An integer bound at the same scale. */
const scaledBound = (bound: number, scale: number): bigint => BigInt(bound) * 10n ** BigInt(scale);

/** The fraction without its trailing zeros ("2.50" has one decimal). */
const significantFraction = (decimal: Decimal): string => decimal.fraction.replace(/0+$/, "");

/** Whether the decimal lies from `min` (above it when `aboveMin`) to `max` (none: no top), bounds integers. */
function within(decimal: Decimal, min: number, max: number | undefined, aboveMin = false): boolean {
  const scale = decimal.fraction.length;
  const value = scaled(decimal, scale);
  const low = scaledBound(min, scale);
  if (aboveMin ? value <= low : value < low) return false;
  return max === undefined || value <= scaledBound(max, scale);
}

/** Why the field refuses the text, or null when it takes it (an empty text included). */
export function quantityRefusal(text: string, rule: QuantityRule): string | null {
  if (text.trim() === "") return null;
  const decimal = decimalParts(text);
  if (!decimal) return NOT_A_NUMBER;
  const fraction = significantFraction(decimal);
  if (rule.kind === "count") {
    if (fraction !== "" || !within(decimal, rule.min, rule.max)) return countRangeText(rule.min, rule.max);
    if (BigInt(decimal.whole) > BigInt(Number.MAX_SAFE_INTEGER)) return COUNT_TOO_LARGE;
    return null;
  }
  if (rule.kind === "money") {
    if (fraction.length > 2) return TWO_DECIMALS_AT_MOST;
    const minor = scaled({ ...decimal, fraction }, 2);
    if ((minor < 0n ? -minor : minor) > BigInt(Number.MAX_SAFE_INTEGER)) return AMOUNT_TOO_LARGE;
    if (rule.min !== undefined) {
      const low = BigInt(rule.min);
      if (rule.aboveMin ? minor <= low : minor < low) return moneyRangeText(rule);
    }
    if (rule.max !== undefined && minor > BigInt(rule.max)) return moneyRangeText(rule);
    return null;
  }
  if (!within(decimal, rule.min, rule.max, rule.aboveMin)) return decimalRangeText(rule);
  if (rule.decimals !== undefined && fraction.length > rule.decimals) return decimalsText(rule.decimals);
  return null;
}

/**
 * The refusal of a decimal within its range that has more decimals than the rule keeps, else
 * null: a field whose own words name its range says this one as the rule says it.
 */
export function decimalsRefusal(text: string, rule: QuantityRule): string | null {
  if (rule.kind !== "decimal" || rule.decimals === undefined) return null;
  const refusal = quantityRefusal(text, rule);
  return refusal === decimalsText(rule.decimals) ? refusal : null;
}

/** Whether the field takes the text as a value to send (an empty text is the form's affair). */
export const quantityTaken = (text: string, rule: QuantityRule): boolean => text.trim() !== "" && quantityRefusal(text, rule) === null;

/** The failure line of a confirm refused for a field: "<field>：<why>". */
export const quantityFailure = (field: string, text: string, rule: QuantityRule): string => `${field}：${quantityRefusal(text, rule) ?? NOT_A_NUMBER}`;
