// The offline queue of the chat's selected session, flushed whenever the client
// opens (or is replaced while open) and every 3 seconds while a session is selected.

import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { gatewayCall } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { OfflineSendQueue, type QueueView } from "./offline-queue";
import type { QueuedMessage } from "./queue-storage";

export const FLUSH_INTERVAL_MS = 3_000;

/** `delivered` runs for every message the gateway accepted, `flushed` after a flush in which it accepted any. */
export function useOfflineQueue(
  client: GatewayClient,
  sessionKey: string | null,
  delivered: (message: QueuedMessage) => void,
  flushed: (taken: readonly QueuedMessage[]) => void = () => undefined,
): { queue: OfflineSendQueue; view: QueueView } {
  const latest = useRef({ client, delivered, flushed });
  latest.current = { client, delivered, flushed };
  const [queue] = useState(
    () =>
      new OfflineSendQueue({
        isOpen: () => latest.current.client.status === "open",
        currentGateway: () => latest.current.client.gateway,
        send: (m) => {
          const params = { sessionKey: m.sessionKey, message: m.message, deliver: false as const, idempotencyKey: m.idempotencyKey };
          return gatewayCall(latest.current.client, "chat.send", m.attachments ? { ...params, attachments: m.attachments } : params);
        },
        delivered: (m) => latest.current.delivered(m),
        flushed: (taken) => latest.current.flushed(taken),
      }),
  );
  // The queue tells its subscribers about the new session's counts: after rendering, before the paint.
  useLayoutEffect(() => queue.setSession(sessionKey), [queue, sessionKey]);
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
