// The order list of the active site: one page of orders for the chosen tab and
// search, and the tab counts. Each page, tab and search is a load of its own, so a
// slow reply to an earlier search never replaces the rows of a later one.
//
// Rows are shown only under their own tab and search, and the page control names the
// page they are: while another page of the same tab and search loads, and after its
// load failed, the rows last shown stay with their own page number (the failure beside
// them); rows of another tab or search are never shown, the spinner or the failure is.

import { useCallback, useState } from "react";
import { siteApi } from "../api/site-api";
import type { OrderListQuery as ServiceQuery } from "../api/site-query";
import { listOf, numberOf } from "../api/site-records";
import { useSiteCache, useSiteQueries, useSiteQuery } from "../hooks/use-site-query";
import { PAGE_SIZE, STATUS_TABS, toOrder, type OrderRecord, type StatusTabKey } from "./order-model";

export interface OrderListQuery {
  page: number;
  tab: StatusTabKey;
  search: string;
}

export interface OrderPage {
  orders: OrderRecord[];
  /** `count` of the list reply. */
  count: number;
}

export interface OrderListState {
  /** The rows shown: the last page that answered for the chosen tab and search; null while there is none. */
  page: OrderPage | null;
  /** The page index of the rows shown (the page control's), or null without rows. */
  shownPage: number | null;
  /** Nothing to show yet for the chosen tab and search, and no failure: the spinner's time. */
  loading: boolean;
  /** A load is running (the first, a new page or search, or a reload). */
  fetching: boolean;
  /** Another page of the rows' tab and search is on its way. */
  moving: boolean;
  /** The last load's failure; null when it loaded. */
  error: unknown;
  counts: Partial<Record<StatusTabKey, number>>;
  /** Loads the chosen page again (a retry of a failed move, or after an action); the counts follow it. */
  reload(): Promise<void>;
}

/** Whether two queries choose the same orders (tab and search), whatever their page. */
export function sameOrders(a: OrderListQuery, b: OrderListQuery): boolean {
  return a.tab === b.tab && a.search.trim() === b.search.trim();
}

/** The rows of a page and the query they answered. */
interface Shown {
  query: OrderListQuery;
  page: OrderPage;
}

export const ORDER_PAGES = ["orders", "page"] as const;
const ORDER_COUNTS = ["orders", "count"] as const;

/** The service query of one page: 20 orders from page × 20, the tab's status and the trimmed search when set. */
export function orderPageQuery({ page, tab, search }: OrderListQuery): ServiceQuery {
  const status = STATUS_TABS.find((t) => t.key === tab)?.status;
  const q = search.trim();
  return { limit: PAGE_SIZE, offset: page * PAGE_SIZE, ...(status ? { status } : {}), ...(q ? { q } : {}) };
}

export function useOrderList(query: OrderListQuery): OrderListState {
  const cache = useSiteCache();
  const serviceQuery = orderPageQuery(query);
  const list = useSiteQuery({
    key: [...ORDER_PAGES, serviceQuery],
    load: async (): Promise<OrderPage> => {
      const reply = await siteApi.orders.list(serviceQuery);
      // Every list load refreshes the tab counts without waiting for them; a failed count keeps its old value.
      void cache.invalidate(ORDER_COUNTS);
      return { orders: listOf(reply, "orders").map(toOrder), count: numberOf(reply.count) };
    },
    keepPrevious: true,
  });
  const counts = useSiteQueries(
    STATUS_TABS.map((entry) => ({
      key: [...ORDER_COUNTS, entry.key],
      load: async () => numberOf((await siteApi.orders.list({ limit: 0, ...(entry.status ? { status: entry.status } : {}) })).count),
      // The counts follow the first page; before it (or without it) there are none.
      enabled: list.data !== undefined,
    })),
  );

  // The page shown is the last one that answered for itself (a kept one is the placeholder of
  // a load still running, or of one that failed).
  const [shown, setShown] = useState<Shown | null>(null);
  const own = list.data !== undefined && !list.isPlaceholderData ? list.data : undefined;
  if (own !== undefined && (shown === null || shown.page !== own || shown.query.page !== query.page || !sameOrders(shown.query, query))) {
    setShown({ query: { ...query }, page: own });
  }
  const rows = own !== undefined ? { query, page: own } : shown !== null && sameOrders(shown.query, query) ? shown : null;

  const refetch = list.refetch;
  const reload = useCallback(async () => {
    await refetch();
  }, [refetch]);

  const known: Partial<Record<StatusTabKey, number>> = {};
  STATUS_TABS.forEach((entry, index) => {
    const count = counts[index].data;
    if (count !== undefined) known[entry.key] = count;
  });

  const error = list.isError ? list.error : null;
  return {
    page: rows?.page ?? null,
    shownPage: rows?.query.page ?? null,
    loading: rows === null && error === null,
    fetching: list.isFetching,
    moving: list.isFetching && rows !== null && rows.query.page !== query.page,
    error,
    counts: known,
    reload,
  };
}
