// Paths and queries of the site service. Every variable path segment and query
// value is percent-encoded, so an id can never change which resource is addressed.

/** One path segment, encoded. */
export const seg = (value: string | number): string => encodeURIComponent(String(value));

export interface PageQuery {
  limit?: number;
  offset?: number;
}

/** "?limit=<limit or fallback>&offset=<offset or 0>" (a limit of 0 counts as missing). */
export function pageQuery(page: PageQuery | undefined, fallbackLimit: number): string {
  const limit = page?.limit ? page.limit : fallbackLimit;
  const offset = page?.offset ?? 0;
  return `limit=${seg(limit)}&offset=${seg(offset)}`;
}

export interface OrderListQuery {
  limit?: number;
  offset?: number;
  status?: string;
  q?: string;
  created_at?: { gte?: string; lte?: string };
}

/**
 * The query of `orders.list`, form-encoded: limit and offset whenever present
 * (0 included), status and q when not empty, then the creation-date bounds.
 */
export function orderListQuery(query?: OrderListQuery): string {
  if (!query) return "";
  const params = new URLSearchParams();
  if (query.limit !== undefined && query.limit !== null) params.append("limit", String(query.limit));
  if (query.offset !== undefined && query.offset !== null) params.append("offset", String(query.offset));
  if (query.status) params.append("status", query.status);
  if (query.q) params.append("q", query.q);
  if (query.created_at?.gte) params.append("created_at[gte]", query.created_at.gte);
  if (query.created_at?.lte) params.append("created_at[lte]", query.created_at.lte);
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** A copy of `body` without the listed keys whose value is missing or the empty text. */
export function withoutEmpty<T extends Record<string, unknown>>(body: T, keys: Array<keyof T>): Partial<T> {
  const copy: Partial<T> = { ...body };
  for (const key of keys) {
    const value = copy[key];
    if (value === undefined || value === null || value === "") delete copy[key];
  }
  return copy;
}
