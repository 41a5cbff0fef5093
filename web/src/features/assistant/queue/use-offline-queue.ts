// The offline queue of the chat's selected session, flushed whenever the client
// opens (or is replaced while open) and every 3 seconds while a session is selected.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { gatewayCall } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { OfflineSendQueue, type QueueView } from "./offline-queue";

export const FLUSH_INTERVAL_MS = 3_000;

export function useOfflineQueue(client: GatewayClient, sessionKey: string | null): { queue: OfflineSendQueue; view: QueueView } {
  const latest = useRef(client);
  latest.current = client;
  const [queue] = useState(
    () =>
      new OfflineSendQueue({
        isOpen: () => latest.current.status === "open",
        send: (m) => gatewayCall(latest.current, "chat.send", { sessionKey: m.sessionKey, message: m.message, deliver: false, idempotencyKey: m.idempotencyKey }),
      }),
  );
  queue.setSession(sessionKey);
  const view = useSyncExternalStore(queue.subscribe, queue.snapshot);

  useEffect(() => {
    if (client.status === "open") void queue.flush();
  }, [client, queue, sessionKey]);

  useEffect(() => {
    if (!sessionKey) return;
    const timer = setInterval(() => void queue.flush(), FLUSH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [queue, sessionKey]);

  return { queue, view };
}
