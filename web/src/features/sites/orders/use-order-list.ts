// The order list of the active site: one page of orders for the chosen tab and
// search, and the tab counts. Only the reply of the latest load is applied, so a
// slow reply to an earlier search never replaces the rows of a later one.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { listOf, numberOf } from "../api/site-records";
import { failureText } from "../utils/failure-text";
import { PAGE_SIZE, STATUS_TABS, toOrder, type OrderRecord, type StatusTabKey } from "./order-model";

export interface OrderListQuery {
  page: number;
  tab: StatusTabKey;
  search: string;
}

export interface OrderListState {
  orders: OrderRecord[];
  /** `count` of the last list reply; null before the first. */
  count: number | null;
  counts: Partial<Record<StatusTabKey, number>>;
  error: string;
  /** Loads the current page again (after an action). */
  reload(): Promise<void>;
}

export function useOrderList(token: string | null, { page, tab, search }: OrderListQuery): OrderListState {
  const [orders, setOrders] = useState<OrderRecord[]>([]);
  const [count, setCount] = useState<number | null>(null);
  const [counts, setCounts] = useState<Partial<Record<StatusTabKey, number>>>({});
  const [error, setError] = useState("");
  const latest = useRef(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const refreshCounts = useCallback(() => {
    for (const entry of STATUS_TABS) {
      siteApi.orders.list({ limit: 0, status: entry.status }).then(
        (reply) => live.current && setCounts((old) => ({ ...old, [entry.key]: numberOf(reply.count) })),
        () => undefined,
      );
    }
  }, []);

  const load = useCallback(async () => {
    const ticket = ++latest.current;
    const status = STATUS_TABS.find((t) => t.key === tab)?.status;
    const q = search.trim();
    try {
      const reply = await siteApi.orders.list({
        limit: PAGE_SIZE,
        offset: page * PAGE_SIZE,
        ...(status ? { status } : {}),
        ...(q ? { q } : {}),
      });
      if (!live.current || ticket !== latest.current) return;
      setOrders(listOf(reply, "orders").map(toOrder));
      setCount(numberOf(reply.count));
      setError("");
      refreshCounts();
    } catch (reason) {
      if (!live.current || ticket !== latest.current) return;
      setError(failureText(reason, "加载失败"));
    }
  }, [page, tab, search, refreshCounts]);

  useEffect(() => {
    if (token !== null) void load();
  }, [token, load]);

  return { orders, count, counts, error, reload: load };
}
