// The price columns of the editors: one per store currency, then one per region.

import { regionsOf, type CommerceRegion } from "../../api/commerce-regions";
import { isObject, listOf, textOf } from "../../api/site-records";

export interface PriceColumn {
  /** A currency code as the service gives it, or "reg_<region id>". */
  key: string;
  label: string;
}

export interface PriceSetup {
  /** The store's currencies, in order: the columns that the create check looks at. */
  currencies: string[];
  columns: PriceColumn[];
  /** "reg_<region id>" to that region's currency. */
  regionsCurrencyMap: Record<string, string>;
}

export const REGION_KEY_PREFIX = "reg_";
export const FALLBACK_CURRENCY = "usd";

const distinctCodes = (codes: string[]): string[] => [...new Set(codes.filter((code) => code !== ""))];

/**
 * The store's currencies: the first store's `supported_currencies` when it has that
 * list (an empty list counts), else the regions' currencies; "usd" when none is left.
 */
export function storeCurrencies(storesReply: unknown, regions: CommerceRegion[]): string[] {
  const [first] = listOf(storesReply, "stores");
  const supported = isObject(first) ? first.supported_currencies : undefined;
  const codes = Array.isArray(supported)
    ? supported.map((entry) => (isObject(entry) ? textOf(entry.currency_code) : ""))
    : regions.map((region) => region.currency_code);
  const distinct = distinctCodes(codes);
  return distinct.length > 0 ? distinct : [FALLBACK_CURRENCY];
}

export function priceColumns(currencies: string[], regions: CommerceRegion[]): PriceColumn[] {
  return [
    ...currencies.map((code) => ({ key: code, label: code.toUpperCase() })),
    ...regions.map((region) => ({
      key: `${REGION_KEY_PREFIX}${region.id}`,
      label: `${region.name} (${region.currency_code.toUpperCase()})`,
    })),
  ];
}

export function regionsCurrencyMap(regions: CommerceRegion[]): Record<string, string> {
  return Object.fromEntries(regions.map((region) => [`${REGION_KEY_PREFIX}${region.id}`, region.currency_code]));
}

/** Everything the price editors need, from the `commerceStores.list` and `regions.list` replies. */
export function priceSetupOf(storesReply: unknown, regionsReply: unknown): PriceSetup {
  const regions = regionsOf(regionsReply);
  const currencies = storeCurrencies(storesReply, regions);
  return { currencies, columns: priceColumns(currencies, regions), regionsCurrencyMap: regionsCurrencyMap(regions) };
}
