// The open order of the order desk: fetching it with its returns, and running an
// action on it followed by a reload of the order and the list.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { isObject, listOf } from "../api/site-records";
import { failureText } from "../utils/failure-text";
import { toOrder, toReturn, type OrderRecord, type ReturnRecord } from "./order-model";

export interface OrderDetailState {
  selectedId: string | null;
  loading: boolean;
  order: OrderRecord | null;
  failed: boolean;
  returns: ReturnRecord[];
  actionError: string;
  busy: boolean;
  open(orderId: string): void;
  close(): void;
  setActionError(text: string): void;
  /** Runs `work`, then reloads; resolves true on success, false after showing the failure. */
  run(work: () => Promise<unknown>, fallback: string): Promise<boolean>;
}

export function useOrderDetail(reloadList: () => Promise<void>): OrderDetailState {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [order, setOrder] = useState<OrderRecord | null>(null);
  const [failed, setFailed] = useState(false);
  const [returns, setReturns] = useState<ReturnRecord[]>([]);
  const [actionError, setActionError] = useState("");
  const [busy, setBusy] = useState(false);
  const current = useRef<string | null>(null);

  useEffect(
    () => () => {
      current.current = null;
    },
    [],
  );

  const fetchOrder = useCallback(async (orderId: string) => {
    setLoading(true);
    setFailed(false);
    try {
      const reply = await siteApi.orders.get(orderId);
      if (current.current !== orderId) return;
      setOrder(toOrder(isObject(reply.order) ? reply.order : {}));
      siteApi.returns.list(orderId).then(
        (answer) => current.current === orderId && setReturns(listOf(answer, "returns").map(toReturn)),
        () => current.current === orderId && setReturns([]),
      );
    } catch {
      if (current.current !== orderId) return;
      setOrder(null);
      setFailed(true);
    } finally {
      if (current.current === orderId) setLoading(false);
    }
  }, []);

  const open = useCallback(
    (orderId: string) => {
      current.current = orderId;
      setSelectedId(orderId);
      setActionError("");
      setOrder(null);
      setReturns([]);
      void fetchOrder(orderId);
    },
    [fetchOrder],
  );

  const close = useCallback(() => {
    current.current = null;
    setSelectedId(null);
    setOrder(null);
    setReturns([]);
    setActionError("");
  }, []);

  const run = useCallback(
    async (work: () => Promise<unknown>, fallback: string) => {
      setBusy(true);
      setActionError("");
      try {
        await work();
      } catch (reason) {
        setActionError(failureText(reason, fallback));
        setBusy(false);
        return false;
      }
      const orderId = current.current;
      if (orderId) await fetchOrder(orderId);
      await reloadList();
      setBusy(false);
      return true;
    },
    [fetchOrder, reloadList],
  );

  return { selectedId, loading, order, failed, returns, actionError, busy, open, close, setActionError, run };
}
