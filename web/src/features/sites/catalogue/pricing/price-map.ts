// Prices as the editors hold them (column key → typed text) and as the service
// stores them ({amount in hundredths, currency_code, rules: {region_id}}).

import { isObject, textOf } from "../../api/site-records";
import { fromMinorUnits, toMinorUnits } from "../../utils/decimal-text";
import { quantityRefusal, type QuantityRule } from "../../utils/quantity-rule";
import { FALLBACK_CURRENCY, REGION_KEY_PREFIX, type PriceColumn } from "./price-columns";

/** Column key to the text typed for it, in entry order. */
export type PriceMap = Record<string, string>;

export interface PriceRecord {
  amount: number;
  currency_code: string;
  rules?: { region_id: string };
}

/**
 * What a price field takes: an amount of at most two decimals that hundredths hold exactly (the
 * sign is the create check's affair). Nothing is rounded: 19.999 is refused, never sent as 20.00.
 */
export const PRICE_RULE: QuantityRule = { kind: "money" };

/** Why the price map's first refused text is refused (no number, three decimals, too large), or null; an empty entry is no price, not a fault. */
export function refusedPrice(prices: PriceMap): string | null {
  for (const text of Object.values(prices)) {
    const refusal = quantityRefusal(text, PRICE_RULE);
    if (refusal !== null) return refusal;
  }
  return null;
}

/**
 * The price records of a price map, in map order: one per entry whose text is a
 * number (a map holding a text that is no number is refused before it is sent). A region key gives a region price in that region's currency ("usd" when
 * unknown). Negative amounts pass through; only the create check looks at the sign.
 */
export function priceRecordsOf(prices: PriceMap, currencyMap: Record<string, string>): PriceRecord[] {
  const records: PriceRecord[] = [];
  for (const [key, text] of Object.entries(prices)) {
    if (text.trim() === "") continue;
    const amount = toMinorUnits(text);
    if (amount === null || quantityRefusal(text, PRICE_RULE) !== null) continue;
    if (key.startsWith(REGION_KEY_PREFIX)) {
      records.push({
        amount,
        currency_code: currencyMap[key] ?? FALLBACK_CURRENCY,
        rules: { region_id: key.slice(REGION_KEY_PREFIX.length) },
      });
    } else {
      records.push({ amount, currency_code: key });
    }
  }
  return records;
}

/** The region id of a stored price's rules, or "" for a currency price. */
function regionIdOf(price: Record<string, unknown>): string {
  return isObject(price.rules) ? textOf(price.rules.region_id) : "";
}

/**
 * The price map of stored prices. A region price enters only when its region is a
 * column; a currency price always does, so one outside the columns is sent back on save.
 */
export function priceMapOf(prices: unknown, columns: PriceColumn[]): PriceMap {
  const keys = new Set(columns.map((column) => column.key));
  const map: PriceMap = {};
  if (!Array.isArray(prices)) return map;
  for (const price of prices) {
    if (!isObject(price) || typeof price.amount !== "number" || !Number.isFinite(price.amount)) continue;
    const regionId = regionIdOf(price);
    const key = regionId ? `${REGION_KEY_PREFIX}${regionId}` : textOf(price.currency_code);
    if (key === "") continue;
    if (regionId && !keys.has(key)) continue;
    map[key] = fromMinorUnits(price.amount);
  }
  return map;
}
