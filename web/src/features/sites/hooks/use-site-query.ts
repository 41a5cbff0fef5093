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
//
// What a view has shown stays shown when asking again fails: a new token's load that
// fails leaves the view with the answer of the previous token (and the failure beside
// it), as a failed reload of the same key does. Nothing of another site is ever kept.

import {
  keepPreviousData,
  useQueries,
  useQuery,
  useQueryClient,
  type QueryKey,
  type UseQueryOptions,
  type UseQueryResult,
} from "@tanstack/react-query";
import { useCallback, useRef } from "react";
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
  /**
   * Show the data of the previous key while this one loads (paging, searching), and
   * after its load failed.
   */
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

/** The answer a view showed last, and the load (its key without the token) it came from. */
interface Shown {
  load: string;
  site: unknown;
  data: unknown;
  dataUpdatedAt: number;
}

const loadOf = (queryKey: QueryKey) => JSON.stringify(queryKey.slice(0, -1));

/**
 * The result as the view shows it: a load that failed without an answer of its own keeps
 * the answer the view showed last for the same load (any earlier key of the same site with
 * `keepPrevious`), marked as placeholder data, beside the failure. `shown` remembers that
 * answer from render to render.
 */
function keepShown<T>(result: UseQueryResult<T>, queryKey: QueryKey, keepPrevious: boolean, shown: { current: Shown | null }): UseQueryResult<T> {
  if (result.data !== undefined) {
    // A placeholder is an earlier answer, remembered already with the load it came from.
    if (!result.isPlaceholderData) shown.current = { load: loadOf(queryKey), site: queryKey[1], data: result.data, dataUpdatedAt: result.dataUpdatedAt };
    return result;
  }
  const kept = shown.current;
  if (!result.isError || kept === null || kept.site !== queryKey[1] || (!keepPrevious && kept.load !== loadOf(queryKey))) return result;
  // The failed load's own flags stay as they are; only what is shown comes from before.
  return { ...result, data: kept.data, dataUpdatedAt: kept.dataUpdatedAt, isPlaceholderData: true } as unknown as UseQueryResult<T>;
}

/** One load of the site service for a view, sent with a token only. */
export function useSiteQuery<T>(query: SiteQuery<T>): UseQueryResult<T> {
  const { token, keyOf } = useSiteKeys();
  const shown = useRef<Shown | null>(null);
  const options = optionsOf(keyOf, token, query);
  return keepShown(useQuery(options), options.queryKey, query.keepPrevious ?? false, shown);
}

/** Several loads of one view, started together in the order given. */
export function useSiteQueries<T>(queries: ReadonlyArray<SiteQuery<T>>): Array<UseQueryResult<T>> {
  const { token, keyOf } = useSiteKeys();
  const shown = useRef<Array<Shown | null>>([]);
  const options = queries.map((query) => optionsOf(keyOf, token, query));
  return useQueries({ queries: options }).map((result: UseQueryResult<T>, index) => {
    const slot = { current: shown.current[index] ?? null };
    const view = keepShown(result, options[index].queryKey, queries[index].keepPrevious ?? false, slot);
    shown.current[index] = slot.current;
    return view;
  });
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
