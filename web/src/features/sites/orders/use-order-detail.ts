// The open order of the order desk: fetching it and then its returns, and running
// an action on it followed by a reload of the order and the list.

import { useCallback, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { siteApi } from "../api/site-api";
import { isObject, listOf } from "../api/site-records";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { toOrder, toReturn, type OrderRecord, type ReturnRecord } from "./order-model";

export interface OrderDetailState {
  selectedId: string | null;
  /** The open order is still awaited. */
  loading: boolean;
  order: OrderRecord | null;
  /** The open order could not be fetched (nothing to show). */
  failed: boolean;
  /** A reload of the shown order failed; the order shown is the one fetched before. */
  reloadError: unknown;
  reloadOrder(): void;
  returns: ReturnRecord[];
  /** The returns could not be fetched; `reloadReturns` asks again. */
  returnsError: unknown;
  reloadReturns(): void;
  actionError: string;
  busy: boolean;
  open(orderId: string): void;
  close(): void;
  setActionError(text: string): void;
  /** Runs `work`, then reloads; resolves true on success, false after showing the failure. */
  run(work: () => Promise<unknown>, fallback: string): Promise<boolean>;
}

const orderKey = (orderId: string | null) => ["order", orderId] as const;
const returnsKey = (orderId: string | null) => ["order", orderId, "returns"] as const;

export function useOrderDetail(reloadList: () => Promise<void>): OrderDetailState {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [actionError, setActionError] = useState("");
  const [busy, setBusy] = useState(false);
  const cache = useSiteCache();

  const order = useSiteQuery({
    key: orderKey(selectedId),
    load: async () => {
      const reply = await siteApi.orders.get(selectedId as string);
      return toOrder(isObject(reply.order) ? reply.order : {});
    },
    enabled: selectedId !== null,
  });
  // The returns follow the order once it has loaded.
  const returns = useSiteQuery({
    key: returnsKey(selectedId),
    load: async () => listOf(await siteApi.returns.list(selectedId as string), "returns").map(toReturn),
    enabled: selectedId !== null && order.isSuccess,
  });

  const open = useCallback(
    (orderId: string) => {
      setActionError("");
      if (orderId === selectedId) void cache.invalidate(orderKey(orderId), true);
      setSelectedId(orderId);
    },
    [cache, selectedId],
  );

  const close = useCallback(() => {
    setSelectedId(null);
    setActionError("");
  }, []);

  const run = useCallback(
    async (work: () => Promise<unknown>, fallback: string) => {
      setBusy(true);
      setActionError("");
      try {
        await work();
      } catch (reason) {
        setActionError(errorText(reason, fallback));
        setBusy(false);
        return false;
      }
      if (selectedId !== null) {
        await cache.invalidate(orderKey(selectedId), true);
        void cache.invalidate(returnsKey(selectedId), true);
      }
      await reloadList();
      setBusy(false);
      return true;
    },
    [cache, selectedId, reloadList],
  );

  return {
    selectedId,
    loading: selectedId !== null && order.isPending,
    order: order.data ?? null,
    failed: order.isError && order.data === undefined,
    reloadError: order.isError && order.data !== undefined ? order.error : null,
    reloadOrder: () => void order.refetch(),
    returns: returns.data ?? [],
    returnsError: returns.isError ? returns.error : null,
    reloadReturns: () => void returns.refetch(),
    actionError,
    busy,
    open,
    close,
    setActionError,
    run,
  };
}
