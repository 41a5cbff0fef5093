// The commerce regions of the entered site (`regions.list`), as every page reads them:
// the price columns, the payment providers, the settings' region tab and the promotions'
// currency all take this one record.

import { isObject, listOf, textOf } from "./site-records";

export interface CommerceRegion {
  id: string;
  name: string;
  currency_code: string;
  /** The `iso_2` codes of the region's countries, in reply order. */
  countries: string[];
  /** Ids of the payment providers connected for the region. */
  providerIds: string[];
}

const idsOf = (value: unknown, key: string, field: string): string[] =>
  listOf(value, key)
    .filter(isObject)
    .map((entry) => textOf(entry[field]))
    .filter((id) => id !== "");

/** The regions of a `regions.list` reply, in reply order; entries without an id are left out. */
export function regionsOf(reply: unknown): CommerceRegion[] {
  return listOf(reply, "regions")
    .filter(isObject)
    .map((region) => ({
      id: textOf(region.id),
      name: textOf(region.name),
      currency_code: textOf(region.currency_code),
      countries: idsOf(region, "countries", "iso_2"),
      providerIds: idsOf(region, "payment_providers", "id"),
    }))
    .filter((region) => region.id !== "");
}
