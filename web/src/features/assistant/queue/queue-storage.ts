// Stored offline queues: "openclaw:queue:<session>" (waiting, at most 50) and
// "openclaw:dead-letter:<session>" (given up). Unreadable values read as empty;
// an empty list removes its key; failing writes are ignored.

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";
import { STORED_STATE_OWNER_KEY } from "../runtime/assistant-user";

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
  /**
   * Upload tokens that went with a send whose answer never came (it is kept waiting with its key),
   * and the gateway that issued them (`gatewayFingerprint`): they go again only to that gateway.
   */
  attachments?: string[];
  gateway?: string;
}

function isQueuedMessage(value: unknown): value is QueuedMessage {
  if (!value || typeof value !== "object") return false;
  const m = value as Record<string, unknown>;
  return typeof m.id === "string" && typeof m.sessionKey === "string" && typeof m.message === "string" && typeof m.idempotencyKey === "string";
}

/** Counters as numbers; attachments only as a list of texts with the gateway they belong to. */
function withReadableFields(m: QueuedMessage): QueuedMessage {
  const { attachments, gateway, ...rest } = m;
  const message: QueuedMessage = { ...rest, attempts: typeof m.attempts === "number" ? m.attempts : 0 };
  if (Array.isArray(attachments) && attachments.length > 0 && attachments.every((a) => typeof a === "string") && typeof gateway === "string") {
    message.attachments = attachments;
    message.gateway = gateway;
  }
  return message;
}

function readList(key: string): QueuedMessage[] {
  const raw = storageGet("local", key);
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    return value.filter(isQueuedMessage).map(withReadableFields);
  } catch {
    return [];
  }
}

function writeList(key: string, list: readonly QueuedMessage[]): void {
  if (list.length === 0) storageRemove("local", key);
  else storageSet("local", key, JSON.stringify(list));
}

/**
 * The stored lists as one queue edits them: every edit of an operation (or of a `batch` of them,
 * a burst) is gathered and written once at its end, one write per list, reads seeing the edits
 * not yet written. A message that moves between two lists (to the dead letters, back into the
 * queue) is written into the list that gains it before it leaves the other, so that a page that
 * ends between the two writes finds it twice, never nowhere (`withoutQueued` then shows it once).
 */
export class StoredLists {
  private pending = new Map<string, QueuedMessage[]>();
  private depth = 0;

  /** Edits made inside `edit` are written once, when the outermost batch ends. */
  batch<T>(edit: () => T): T {
    this.depth += 1;
    try {
      return edit();
    } finally {
      this.depth -= 1;
      if (this.depth === 0) this.commit();
    }
  }

  readQueue = (sessionKey: string) => this.read(QUEUE_PREFIX + sessionKey);
  readDeadLetters = (sessionKey: string) => this.read(DEAD_LETTER_PREFIX + sessionKey);
  writeQueue = (sessionKey: string, list: readonly QueuedMessage[]) => this.write(QUEUE_PREFIX + sessionKey, list);
  writeDeadLetters = (sessionKey: string, list: readonly QueuedMessage[]) => this.write(DEAD_LETTER_PREFIX + sessionKey, list);

  private read(key: string): QueuedMessage[] {
    const pending = this.pending.get(key);
    return pending ? [...pending] : readList(key);
  }

  private write(key: string, list: readonly QueuedMessage[]): void {
    this.pending.set(key, [...list]);
    if (this.depth === 0) this.commit();
  }

  /** Writes every edited list once: first those that gain a message, then those that only lose. */
  private commit(): void {
    if (this.pending.size === 0) return;
    const edits = [...this.pending];
    this.pending.clear();
    const gains = (key: string, list: readonly QueuedMessage[]) => {
      const stored = new Set(readList(key).map((m) => m.id));
      return list.some((m) => !stored.has(m.id));
    };
    const ordered = edits.map(([key, list]) => ({ key, list, first: gains(key, list) }));
    for (const { key, list } of [...ordered.filter((e) => e.first), ...ordered.filter((e) => !e.first)]) writeList(key, list);
  }
}

/** The dead letters without those the queue holds too (a move between them cut short): the queue's copy counts. */
export function withoutQueued(deadLetters: readonly QueuedMessage[], queue: readonly QueuedMessage[]): QueuedMessage[] {
  const queued = new Set(queue.map((m) => m.id));
  return deadLetters.filter((m) => !queued.has(m.id));
}

export const readQueue = (sessionKey: string) => readList(QUEUE_PREFIX + sessionKey);
export const writeQueue = (sessionKey: string, list: readonly QueuedMessage[]) => writeList(QUEUE_PREFIX + sessionKey, list);
export const readDeadLetters = (sessionKey: string) => readList(DEAD_LETTER_PREFIX + sessionKey);
export const writeDeadLetters = (sessionKey: string, list: readonly QueuedMessage[]) => writeList(DEAD_LETTER_PREFIX + sessionKey, list);

/** The user the stored assistant state belongs to now ("openclaw:owner"), null when none is noted. */
export const storedStateOwner = (): string | null => storageGet("local", STORED_STATE_OWNER_KEY);

/** The sessions whose stored queue holds waiting messages, with the time the newest of them was queued. */
export function waitingSessions(): Array<{ sessionKey: string; newest: number }> {
  const found: Array<{ sessionKey: string; newest: number }> = [];
  for (const key of localKeys()) {
    if (!key.startsWith(QUEUE_PREFIX)) continue;
    const waiting = readList(key);
    if (waiting.length === 0) continue;
    found.push({ sessionKey: key.slice(QUEUE_PREFIX.length), newest: Math.max(...waiting.map((m) => (typeof m.queuedAt === "number" ? m.queuedAt : 0))) });
  }
  return found;
}

/** The keys local storage holds now (none when it cannot be read). */
function localKeys(): string[] {
  const keys: string[] = [];
  try {
    const storage = window.localStorage;
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
  } catch {
    /* storage refused: nothing to list */
  }
  return keys;
}
