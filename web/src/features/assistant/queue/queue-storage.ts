// Stored offline queues: "openclaw:queue:<session>" (waiting, at most 50) and
// "openclaw:dead-letter:<session>" (given up). Unreadable values read as empty;
// an empty list removes its key; failing writes are ignored.

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";

export const QUEUE_PREFIX = "openclaw:queue:";
export const DEAD_LETTER_PREFIX = "openclaw:dead-letter:";
export const QUEUE_LIMIT = 50;

export interface QueuedMessage {
  id: string;
  sessionKey: string;
  message: string;
  idempotencyKey: string;
  queuedAt: number;
  attempts: number;
  lastErrorAt?: number;
  lastErrorMessage?: string;
}

function isQueuedMessage(value: unknown): value is QueuedMessage {
  if (!value || typeof value !== "object") return false;
  const m = value as Record<string, unknown>;
  return typeof m.id === "string" && typeof m.sessionKey === "string" && typeof m.message === "string" && typeof m.idempotencyKey === "string";
}

function readList(key: string): QueuedMessage[] {
  const raw = storageGet("local", key);
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    return value.filter(isQueuedMessage).map((m) => ({ ...m, attempts: typeof m.attempts === "number" ? m.attempts : 0 }));
  } catch {
    return [];
  }
}

function writeList(key: string, list: readonly QueuedMessage[]): void {
  if (list.length === 0) storageRemove("local", key);
  else storageSet("local", key, JSON.stringify(list));
}

export const readQueue = (sessionKey: string) => readList(QUEUE_PREFIX + sessionKey);
export const writeQueue = (sessionKey: string, list: readonly QueuedMessage[]) => writeList(QUEUE_PREFIX + sessionKey, list);
export const readDeadLetters = (sessionKey: string) => readList(DEAD_LETTER_PREFIX + sessionKey);
export const writeDeadLetters = (sessionKey: string, list: readonly QueuedMessage[]) => writeList(DEAD_LETTER_PREFIX + sessionKey, list);
