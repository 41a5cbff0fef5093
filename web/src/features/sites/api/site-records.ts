// Records of the site service as the storefront reads them, and readers that
// turn any reply into them: a missing list is empty, a malformed entry keeps
// what it has and never throws.

export type JsonObject = Record<string, unknown>;

/** A site ("store" to the service). Other fields of the reply are carried along. */
export interface SiteRecord extends JsonObject {
  id: string;
  name: string;
  slug: string;
  description?: string | null;
  status: string;
  domain?: string | null;
  domain_status?: string;
  system_hostname?: string | null;
  primary_url?: string | null;
  region_id?: string | null;
}

/** An order as the dashboard and the overview show it (the full record belongs to the orders page). */
export interface OrderSummary {
  id: string;
  display_id: string;
  total: number;
  email: string;
  created_at: string;
  currency_code: string;
}

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The list under `key` of a reply; anything else is the empty list. */
export function listOf(reply: unknown, key: string): unknown[] {
  const value = isObject(reply) ? reply[key] : undefined;
  return Array.isArray(value) ? value : [];
}

/** A text field: strings as they are, numbers as digits, anything else empty. */
export function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

/** A number field; anything that is not a finite number is 0. */
export function numberOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** A site record from any value; null when it is not an object or has no id. */
export function toSiteRecord(value: unknown): SiteRecord | null {
  if (!isObject(value)) return null;
  const id = textOf(value.id);
  if (id === "") return null;
  return { ...value, id, name: textOf(value.name), slug: textOf(value.slug), status: textOf(value.status) };
}

/** The sites of a `stores.list` reply, in reply order; entries without an id are left out. */
export function sitesOf(reply: unknown): SiteRecord[] {
  return listOf(reply, "sites")
    .map(toSiteRecord)
    .filter((site): site is SiteRecord => site !== null);
}

/** The `site` of a reply, or null. */
export function siteOf(reply: unknown): SiteRecord | null {
  return isObject(reply) ? toSiteRecord(reply.site) : null;
}

export function toOrderSummary(value: unknown): OrderSummary {
  const order = isObject(value) ? value : {};
  return {
    id: textOf(order.id),
    display_id: textOf(order.display_id),
    total: numberOf(order.total),
    email: textOf(order.email),
    created_at: textOf(order.created_at),
    currency_code: textOf(order.currency_code),
  };
}

/** The orders of an `orders.list` reply. */
export function ordersOf(reply: unknown): OrderSummary[] {
  return listOf(reply, "orders").map(toOrderSummary);
}
