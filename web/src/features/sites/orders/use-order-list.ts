// The order list of the active site: one page of orders for the chosen tab and
// search, and the tab counts. Each page, tab and search is a load of its own, so a
// slow reply to an earlier search never replaces the rows of a later one; while a new
// one loads, and after it failed, the rows last shown stay (the request cache's
// `keepPrevious`).

import { useCallback } from "react";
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
  /** The rows last shown; null until the first page has loaded. */
  page: OrderPage | null;
  /** The first page is still awaited. */
  loading: boolean;
  /** A load is running (the first, a new page or search, or a reload). */
  fetching: boolean;
  /** The last load's failure; null when it loaded. */
  error: unknown;
  counts: Partial<Record<StatusTabKey, number>>;
  /** Loads the current page again (a retry, or after an action); the counts follow it. */
  reload(): Promise<void>;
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

  const refetch = list.refetch;
  const reload = useCallback(async () => {
    await refetch();
  }, [refetch]);

  const known: Partial<Record<StatusTabKey, number>> = {};
  STATUS_TABS.forEach((entry, index) => {
    const count = counts[index].data;
    if (count !== undefined) known[entry.key] = count;
  });

  return {
    page: list.data ?? null,
    loading: list.isPending && list.data === undefined,
    fetching: list.isFetching,
    error: list.isError ? list.error : null,
    counts: known,
    reload,
  };
}
