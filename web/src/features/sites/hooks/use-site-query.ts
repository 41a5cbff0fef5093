// How every storefront view loads from the site service: through the request cache
// (TanStack Query), one query per load. A query's key names what it loads below the
// entered site, so replies of another site, record or search never reach the view
// (a late reply lands under its own key and is not shown), and a save invalidates
// exactly the loads it changed.
//
// The key is [SITE_SERVICE, <entered site id or "none">, ...what, <token>]: the token
// comes last so that a new token loads everything again (while the view keeps showing
// what it had), and a prefix without it reaches a load whatever the token.
//
// A view's load has a key of its own even where another view of the same screen loads
// the same record: each view sends its own request, whatever the timing of the other.

import {
  keepPreviousData,
  useQueries,
  useQuery,
  useQueryClient,
  type QueryKey,
  type UseQueryOptions,
  type UseQueryResult,
} from "@tanstack/react-query";
import { useCallback } from "react";
import { useAccessToken } from "../../../lib/access/access-state";
import { useActiveSiteStore } from "../stores/active-site-store";

export const SITE_SERVICE = "site-service";

/** The key of a load of the site service, before the token. */
export function siteQueryPrefix(siteId: string | null, what: readonly unknown[]): unknown[] {
  return [SITE_SERVICE, siteId ?? "none", ...what];
}

/**
 * What a storefront load does beside its key and request: it is asked once per mount
 * (no retry, nothing on window focus or reconnection, never paused by the browser's
 * idea of being offline) and forgotten once no view shows it, so each mount of a view
 * loads afresh.
 */
export const SITE_QUERY_DEFAULTS = {
  retry: false,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
  networkMode: "always",
  gcTime: 0,
} as const satisfies Partial<UseQueryOptions>;

/** Whether two keys differ in their token only. */
function sameLoad(a: QueryKey | undefined, b: QueryKey): boolean {
  if (!a || a.length !== b.length) return false;
  return JSON.stringify(a.slice(0, -1)) === JSON.stringify(b.slice(0, -1));
}

export interface SiteQuery<T> {
  /** What is loaded, below the entered site: ["orders", "list", { page: 2 }]. */
  key: readonly unknown[];
  load: () => Promise<T>;
  /** Besides the token, which every load needs. */
  enabled?: boolean;
  /** Show the data of the previous key while this one loads (paging, searching). */
  keepPrevious?: boolean;
  /**
   * The answer stays good until a save invalidates it: a view that stops and starts
   * wanting it (a tab shown again) does not ask again, unless the load failed.
   */
  keepUntilInvalidated?: boolean;
}

function useSiteKeys() {
  const token = useAccessToken();
  const siteId = useActiveSiteStore((s) => s.siteId);
  const keyOf = useCallback((what: readonly unknown[]): QueryKey => [...siteQueryPrefix(siteId, what), token], [siteId, token]);
  return { token, keyOf };
}

function optionsOf<T>(keyOf: (what: readonly unknown[]) => QueryKey, token: string | null, query: SiteQuery<T>): UseQueryOptions<T, Error, T> {
  const queryKey = keyOf(query.key);
  const sameLoadOnly = (previous: T | undefined, previousQuery: { queryKey: QueryKey } | undefined) =>
    sameLoad(previousQuery?.queryKey, queryKey) ? previous : undefined;
  return {
    ...SITE_QUERY_DEFAULTS,
    queryKey,
    queryFn: query.load,
    enabled: token !== null && (query.enabled ?? true),
    ...(query.keepUntilInvalidated ? { staleTime: Infinity } : {}),
    placeholderData: (query.keepPrevious ? keepPreviousData : sameLoadOnly) as UseQueryOptions<T, Error, T>["placeholderData"],
  };
}

/** One load of the site service for a view, sent with a token only. */
export function useSiteQuery<T>(query: SiteQuery<T>): UseQueryResult<T> {
  const { token, keyOf } = useSiteKeys();
  return useQuery(optionsOf(keyOf, token, query));
}

/** Several loads of one view, started together in the order given. */
export function useSiteQueries<T>(queries: ReadonlyArray<SiteQuery<T>>): Array<UseQueryResult<T>> {
  const { token, keyOf } = useSiteKeys();
  return useQueries({ queries: queries.map((query) => optionsOf(keyOf, token, query)) });
}

/**
 * Whether a view still waits for a load's first answer (a spinner's time). A retry of a
 * failed load does not count: its view keeps showing the rest meanwhile.
 */
export function awaitingFirstAnswer(query: UseQueryResult<unknown>): boolean {
  return query.data === undefined && !query.isFetched;
}

/**
 * One way to load again for a view with several loads: every one of `loads` that failed is
 * asked again, so a single press brings back all that is missing (the props of LoadFailure).
 */
export function retryFailedLoads(loads: ReadonlyArray<UseQueryResult<unknown>>): { onRetry: () => void; retrying: boolean } {
  return {
    onRetry: () => {
      for (const load of loads) if (load.isError) void load.refetch();
    },
    retrying: loads.some((load) => load.isError && load.isFetching),
  };
}

/** The loads a save has changed: `invalidate(what)` loads again every shown load under that key. */
export function useSiteCache() {
  const client = useQueryClient();
  const siteId = useActiveSiteStore((s) => s.siteId);
  const invalidate = useCallback(
    (what: readonly unknown[], exact = false) =>
      client.invalidateQueries(exact ? { predicate: (q) => sameLoad(q.queryKey, [...siteQueryPrefix(siteId, what), null]) } : { queryKey: siteQueryPrefix(siteId, what) }),
    [client, siteId],
  );
  /** Replaces the data of the loads under `what` with what a save's reply already holds. */
  const update = useCallback(
    <T>(what: readonly unknown[], change: (data: T | undefined) => T | undefined) => client.setQueriesData<T>({ queryKey: siteQueryPrefix(siteId, what) }, change),
    [client, siteId],
  );
  return { invalidate, update };
}
