// Inventory items with their levels per stock location, and the stock locations.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Items as stored: `location_levels` [{location_id, stocked_quantity, reserved_quantity}]. */
    inventoryItems: Json[];
    stockLocations: Json[];
  }
}

const levelsOf = (item: Json): Json[] => (Array.isArray(item.location_levels) ? (item.location_levels as Json[]) : []);
const sum = (levels: Json[], key: string) => levels.reduce((total, level) => total + Number(level[key] ?? 0), 0);

/** An item as the service answers it: totals over its levels, each level with its location. */
function itemReply(locations: Json[], item: Json): Json {
  const levels = levelsOf(item);
  return {
    ...item,
    stocked_quantity: sum(levels, "stocked_quantity"),
    reserved_quantity: sum(levels, "reserved_quantity"),
    location_levels: levels.map((level) => ({ ...level, location: locations.find((l) => l.id === level.location_id) ?? null })),
  };
}

export const inventoryFeature: SiteFeature = {
  name: "inventory",
  seed: () => ({ inventoryItems: [], stockLocations: [] }),
  routes(r) {
    const C = "/api/admin/commerce";
    r.get(`${C}/inventory-items`, ({ state, query }) => {
      const limit = Number(query.get("limit") ?? 50) || 50;
      const offset = Number(query.get("offset") ?? 0) || 0;
      return { inventory_items: state.inventoryItems.slice(offset, offset + limit).map((i) => itemReply(state.stockLocations, i)), count: state.inventoryItems.length };
    });
    r.get(`${C}/stock-locations`, ({ state }) => ({ stock_locations: state.stockLocations }));
    r.post(`${C}/inventory-items`, ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      const item: Json = { id: `iitem_${service.nextNumber("inventory")}`, sku: input.sku ?? null, title: input.title ?? null, location_levels: [] };
      state.inventoryItems.push(item);
      return { inventory_item: itemReply(state.stockLocations, item) };
    });
    r.post(`${C}/inventory-items/:id`, ({ state, params, body }) => {
      const item = state.inventoryItems.find((i) => i.id === params.id);
      if (!item) return notFound("Inventory item not found");
      Object.assign(item, body as Json);
      return { inventory_item: itemReply(state.stockLocations, item) };
    });
    r.delete(`${C}/inventory-items/:id`, ({ state, params }) => {
      const before = state.inventoryItems.length;
      state.inventoryItems = state.inventoryItems.filter((i) => i.id !== params.id);
      return state.inventoryItems.length < before ? { id: params.id, deleted: true } : notFound("Inventory item not found");
    });
    r.post(`${C}/inventory-items/:id/location-levels`, ({ state, params, body }) => {
      const item = state.inventoryItems.find((i) => i.id === params.id);
      if (!item) return notFound("Inventory item not found");
      const input = (body ?? {}) as Json;
      if (levelsOf(item).some((level) => level.location_id === input.location_id)) return badRequest("Level already exists at this location");
      item.location_levels = [...levelsOf(item), { location_id: input.location_id, stocked_quantity: input.stocked_quantity, reserved_quantity: 0 }];
      return { inventory_item: itemReply(state.stockLocations, item) };
    });
    r.post(`${C}/inventory-items/:id/location-levels/:locationId`, ({ state, params, body }) => {
      const item = state.inventoryItems.find((i) => i.id === params.id);
      const level = item ? levelsOf(item).find((l) => l.location_id === params.locationId) : undefined;
      if (!item || !level) return notFound("Inventory level not found");
      level.stocked_quantity = (body as Json).stocked_quantity;
      return { inventory_item: itemReply(state.stockLocations, item) };
    });
  },
};
