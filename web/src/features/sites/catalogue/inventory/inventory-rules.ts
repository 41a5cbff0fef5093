// Inventory items as the page shows them and the requests a save makes.

import { isObject, listOf, numberOf, textOf, type JsonObject } from "../../api/site-records";
import { integerPart } from "../../utils/decimal-text";
import { quantityTaken, type QuantityRule } from "../../utils/quantity-rule";

export interface InventoryLevel {
  location_id: string;
  locationName: string;
}

export interface InventoryRow {
  id: string;
  sku: string;
  title: string;
  stocked: unknown;
  reserved: unknown;
  available: number;
  levels: InventoryLevel[];
}

export function inventoryRowsOf(reply: unknown): InventoryRow[] {
  return listOf(reply, "inventory_items")
    .filter(isObject)
    .map((item: JsonObject) => ({
      id: textOf(item.id),
      sku: textOf(item.sku),
      title: textOf(item.title),
      stocked: item.stocked_quantity,
      reserved: item.reserved_quantity,
      available: Math.max(0, numberOf(item.stocked_quantity) - numberOf(item.reserved_quantity)),
      levels: listOf(item, "location_levels")
        .filter(isObject)
        .map((level) => ({ location_id: textOf(level.location_id), locationName: isObject(level.location) ? textOf(level.location.name) : "" })),
    }));
}

export function stockLocationsOf(reply: unknown): Array<{ id: string; name: string }> {
  return listOf(reply, "stock_locations")
    .filter(isObject)
    .map((location) => ({ id: textOf(location.id), name: textOf(location.name) }))
    .filter((location) => location.id !== "");
}

/** The warehouse cell: the first level's location name, "默认仓" without one, "—" without a level. */
export function locationCell(row: InventoryRow): string {
  const [first] = row.levels;
  if (!first) return "—";
  return first.locationName || "默认仓";
}

/** What the stock field takes: a whole number of pieces, 0 or more. */
export const STOCK_RULE: QuantityRule = { kind: "count", min: 0 };

/**
 * The quantity of the form as typed; an empty field is 0; null for a text the field refuses (no
 * number, below 0, a fraction), which is never saved.
 */
export function quantityOf(text: string): number | null {
  if (text.trim() === "") return 0;
  return quantityTaken(text, STOCK_RULE) ? integerPart(text) : null;
}

/** The confirmation label of a delete: SKU, else title, else id. */
export const inventoryLabel = (row: InventoryRow): string => row.sku || row.title || row.id;

export type LevelRequest = { kind: "set"; locationId: string } | { kind: "add"; locationId: string };

/**
 * Where an edited item's quantity goes: its level at the chosen warehouse; when it
 * has none there, a new level at the chosen warehouse (never over another
 * warehouse's stock).
 */
export function levelRequestFor(row: InventoryRow, selectedLocationId: string): LevelRequest {
  const atSelected = row.levels.find((level) => level.location_id === selectedLocationId);
  if (atSelected) return { kind: "set", locationId: selectedLocationId };
  return { kind: "add", locationId: selectedLocationId };
}
