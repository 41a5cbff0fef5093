// A message on its way to the gateway ("chat.send" from the composer, a regenerate, an edit sent
// again): stored in its session's queue with the idempotency key it goes with before it leaves,
// and kept there until the gateway answers. What becomes of the stored copy when the send fails.

import { callMayHaveRun, callNeverSent } from "../gateway/gateway-connection";
import type { KeptAttachments, OfflineSendQueue } from "./offline-queue";

/** Said when a send got no answer and its message waits in the queue. */
export const KEPT_WAITING = "网关没有答复：消息已转入等待队列，连接恢复后以同一标识重发，不会重复";

/** The session's queue is full: nothing was stored, nothing was sent. */
export const QUEUE_FULL_REASON = "离线队列已满（50 条）";

/** The stored copy of a message while its "chat.send" is out (`OfflineSendQueue.keepOutgoing` and the rest). */
export interface OutgoingStore {
  /** Stores it before it leaves; false when the session's queue is full. */
  keep(sessionKey: string, message: string, idempotencyKey: string, attachments?: KeptAttachments): boolean;
  /** The gateway answered (took it, or refused it): the stored copy goes. */
  forget(sessionKey: string, idempotencyKey: string): void;
  /** No answer, or it never left: the stored copy waits in the queue (shown, sent again with its key). */
  release(sessionKey: string, idempotencyKey: string): void;
}

export const outgoingOf = (queue: OfflineSendQueue): OutgoingStore => ({
  keep: (sessionKey, message, key, attachments) => queue.keepOutgoing(sessionKey, message, key, attachments),
  forget: (sessionKey, key) => queue.forgetOutgoing(sessionKey, key),
  release: (sessionKey, key) => queue.releaseOutgoing(sessionKey, key),
});

/**
 * A kept send failed with `reason`:
 * - "waiting": it went out without an answer (the gateway may have taken it and may still run
 *   it); it waits in the queue with the same key, so that a repeat is recognised;
 * - "queued": the connection was gone before it left; as offline, it waits in the queue
 *   (a message with attachments does not: its files are not queued with it);
 * - "refused": the gateway answered no (or attachments never left); the stored copy goes.
 */
export function settleFailedSend(outgoing: OutgoingStore, sessionKey: string, idempotencyKey: string, reason: unknown, withAttachments = false): "waiting" | "queued" | "refused" {
  if (callMayHaveRun(reason)) {
    outgoing.release(sessionKey, idempotencyKey);
    return "waiting";
  }
  if (callNeverSent(reason) && !withAttachments) {
    outgoing.release(sessionKey, idempotencyKey);
    return "queued";
  }
  outgoing.forget(sessionKey, idempotencyKey);
  return "refused";
}
