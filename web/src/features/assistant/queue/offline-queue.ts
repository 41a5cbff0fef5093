// The offline send queue of the selected session: messages typed while the
// gateway is unreachable, sent one at a time once it is open again, retried
// after 1, 2, 5 and 15 seconds, and given up (dead letters) after 5 failures.
// A message the composer sends is kept here too while its "chat.send" is out,
// so that nothing that left the composer is lost before the gateway answers.

import { errorText } from "../../../lib/errors/error-text";
import { stampedId } from "../local-ids";
import { QUEUE_LIMIT, StoredLists, storedStateOwner, withoutQueued, type QueuedMessage } from "./queue-storage";

export const RETRY_DELAYS_MS = [1_000, 2_000, 5_000, 15_000] as const;
export const MAX_ATTEMPTS = 5;
export const ERROR_TEXT_MAX = 240;

export interface QueueView {
  /** The session the view is of (null without one). */
  sessionKey: string | null;
  /** The stored queue: the messages waiting, in sending order. */
  waiting: readonly QueuedMessage[];
  pendingCount: number;
  deadLetters: readonly QueuedMessage[];
}

/** Why a message kept with attachments went to the dead letters: the gateway that issued them is gone. */
export const STALE_ATTACHMENTS_TEXT = "附件属于已更换的网关，未随消息发送；重试将只发送文字";

export interface OfflineQueueDeps {
  /** Sends one message ("chat.send", with its attachments when it has any); rejects on failure. */
  send(message: QueuedMessage): Promise<unknown>;
  /** Whether the client is open now. */
  isOpen(): boolean;
  /** The gateway the client is connected to now (`gatewayFingerprint`), for messages kept with attachments. */
  currentGateway?(): string | null;
  /** After the gateway accepted a message. */
  delivered?(message: QueuedMessage): void;
  /** After a flush in which the gateway accepted messages (they are listed), once its write-back is done. */
  flushed?(delivered: readonly QueuedMessage[]): void;
  now?: () => number;
}

/** Whether a message may be sent at `now`. */
export function isDue(message: QueuedMessage, now: number): boolean {
  if (!message.attempts || message.lastErrorAt === undefined) return true;
  const delay = RETRY_DELAYS_MS[Math.min(message.attempts, RETRY_DELAYS_MS.length) - 1];
  return now - message.lastErrorAt >= delay;
}

const NONE = Object.freeze([]) as readonly QueuedMessage[];
const EMPTY_VIEW: QueueView = Object.freeze({ sessionKey: null, waiting: NONE, pendingCount: 0, deadLetters: NONE });

/** The stored copy of a message while its send is out (the attachments only with the gateway that issued them). */
export type KeptAttachments = { tokens: readonly string[]; gateway: string };

export class OfflineSendQueue {
  private session: string | null = null;
  private flushing = false;
  private view: QueueView = EMPTY_VIEW;
  private listeners = new Set<() => void>();
  private readonly now: () => number;
  /**
   * The idempotency keys of the composer's sends that are out now: their messages are stored,
   * but neither shown as waiting nor sent by a flush until their send has its outcome.
   */
  private readonly outgoing = new Set<string>();
  /**
   * The user the stored state belonged to when the queue was made. Once another user has taken
   * the stored state (`claimStoredState`), nothing is written any more: an answer that comes after
   * the change of user (a call failed by the teardown) never puts this user's message there.
   */
  private readonly owner: string | null;
  /** The stored lists, written once per operation (or per `batch` of them). */
  private readonly lists = new StoredLists();
  /** Batches open now, and whether the view is to be read again once they end. */
  private batches = 0;
  private refreshWanted = false;

  constructor(private readonly deps: OfflineQueueDeps) {
    this.now = deps.now ?? Date.now;
    this.owner = storedStateOwner();
  }

  /** Whether the stored state is still that of the user the queue was made for. */
  private owned(): boolean {
    return storedStateOwner() === this.owner;
  }

  /** The state shown by the composer (a new object on every change). */
  snapshot = (): QueueView => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Several edits as one (a burst of messages): each stored list is written once when the outermost
   * batch ends, and the view is read and told once. Nothing is written later than the batch's end.
   */
  batch<T>(edits: () => T): T {
    this.batches += 1;
    try {
      return this.lists.batch(edits);
    } finally {
      this.batches -= 1;
      if (this.batches === 0 && this.refreshWanted) this.refresh();
    }
  }

  private refresh() {
    if (this.batches > 0) {
      this.refreshWanted = true;
      return;
    }
    this.refreshWanted = false;
    const key = this.session;
    if (key) {
      const queue = this.lists.readQueue(key);
      const waiting = queue.filter((m) => !this.outgoing.has(m.idempotencyKey));
      this.view = { sessionKey: key, waiting, pendingCount: waiting.length, deadLetters: withoutQueued(this.lists.readDeadLetters(key), queue) };
    } else {
      this.view = EMPTY_VIEW;
    }
    this.listeners.forEach((listener) => listener());
  }

  /** Follows the chat's selected session; the counts are read afresh. */
  setSession(sessionKey: string | null): void {
    if (sessionKey === this.session) return;
    this.session = sessionKey;
    this.refresh();
  }

  sessionKey(): string | null {
    return this.session;
  }

  /** Queues a message for the selected session; false without a session or when 50 are already waiting. */
  enqueue(message: string, idempotencyKey: string): boolean {
    const key = this.session;
    if (!key) return false;
    return this.enqueueFor(key, message, idempotencyKey);
  }

  /**
   * Queues a message for a given session (the one the send goes to; the chat selects it); false
   * when 50 are already waiting there. Attachments are kept only with the gateway that issued them.
   */
  enqueueFor(sessionKey: string, message: string, idempotencyKey: string, attachments?: KeptAttachments): boolean {
    if (!this.owned()) return false;
    const queue = this.lists.readQueue(sessionKey);
    if (queue.length >= QUEUE_LIMIT) return false;
    const now = this.now();
    const queued: QueuedMessage = { id: stampedId("q_", now), sessionKey, message, idempotencyKey, queuedAt: now, attempts: 0 };
    if (attachments && attachments.tokens.length > 0) Object.assign(queued, { attachments: [...attachments.tokens], gateway: attachments.gateway });
    queue.push(queued);
    this.lists.writeQueue(sessionKey, queue);
    if (sessionKey === this.session) this.refresh();
    return true;
  }

  /**
   * Keeps a message that leaves for the gateway now (the composer's "chat.send") in the session's
   * stored queue with the key it is sent with, until the gateway has answered: after a reload, an
   * ended web process or a new gateway it is there, shown as waiting, and a flush sends it with
   * the same key (so a gateway that took it already recognises the repeat). While the send is out
   * it is neither shown as waiting nor sent by a flush. False when 50 messages already wait there
   * (nothing is stored, nothing is sent).
   */
  keepOutgoing(sessionKey: string, message: string, idempotencyKey: string, attachments?: KeptAttachments): boolean {
    this.outgoing.add(idempotencyKey);
    if (this.enqueueFor(sessionKey, message, idempotencyKey, attachments)) return true;
    this.outgoing.delete(idempotencyKey);
    return false;
  }

  /** The gateway answered the send (it took the message, or refused it): the stored copy goes. */
  forgetOutgoing(sessionKey: string, idempotencyKey: string): void {
    this.outgoing.delete(idempotencyKey);
    if (!this.owned()) return;
    const queue = this.lists.readQueue(sessionKey);
    const rest = queue.filter((m) => m.idempotencyKey !== idempotencyKey);
    if (rest.length !== queue.length) this.lists.writeQueue(sessionKey, rest);
    if (sessionKey === this.session) this.refresh();
  }

  /**
   * The send got no answer (the gateway may still run it) or never left: the stored copy waits as
   * any queued message, shown as waiting and sent again by a flush with the same key.
   */
  releaseOutgoing(sessionKey: string, idempotencyKey: string): void {
    this.outgoing.delete(idempotencyKey);
    if (sessionKey === this.session) this.refresh();
  }

  /**
   * Puts a dead letter back at the end of the queue with fresh counters and flushes.
   * While the queue is full the message stays among the dead letters (nothing is lost).
   */
  retryDeadLetter(id: string): boolean {
    const key = this.session;
    if (!key || !this.owned()) return false;
    const dead = this.lists.readDeadLetters(key);
    const letter = dead.find((m) => m.id === id);
    if (!letter) return false;
    const queue = this.lists.readQueue(key);
    // Already waiting too (a move cut short by an ended page): the queue's copy counts.
    const waiting = queue.some((m) => m.id === id);
    if (!waiting && queue.length >= QUEUE_LIMIT) return false;
    const { lastErrorAt: _at, lastErrorMessage: _text, ...fresh } = letter;
    // One write each, the queue (which gains it) before the dead letters.
    this.batch(() => {
      this.lists.writeDeadLetters(key, dead.filter((m) => m.id !== id));
      if (!waiting) this.lists.writeQueue(key, [...queue, { ...fresh, attempts: 0 }]);
      this.refresh();
    });
    void this.flush();
    return true;
  }

  discardDeadLetter(id: string): void {
    const key = this.session;
    if (!key || !this.owned()) return;
    this.lists.writeDeadLetters(key, this.lists.readDeadLetters(key).filter((m) => m.id !== id));
    this.refresh();
  }

  clearDeadLetters(): void {
    const key = this.session;
    if (!key || !this.owned()) return;
    this.lists.writeDeadLetters(key, []);
    this.refresh();
  }

  /** Sends the due messages of the selected session, one at a time; never runs twice at once. */
  async flush(): Promise<void> {
    const key = this.session;
    if (!key || this.flushing || !this.deps.isOpen() || !this.owned()) return;
    const start = this.lists.readQueue(key);
    const now = this.now();
    // A message whose own send is out is not sent again beside it.
    const due = start.filter((m) => !this.outgoing.has(m.idempotencyKey) && isDue(m, now));
    if (due.length === 0) return;
    this.flushing = true;
    const settled = new Set<string>();
    const taken: QueuedMessage[] = [];
    const failed: QueuedMessage[] = [];
    const dead: QueuedMessage[] = [];
    try {
      for (const message of due) {
        // Another session selected, the connection gone or another user's storage: the rest waits.
        if (this.session !== key || !this.deps.isOpen() || !this.owned()) break;
        if (message.attachments && message.gateway !== (this.deps.currentGateway?.() ?? null)) {
          // Its files belong to a gateway that is gone: nothing goes astray; the user decides.
          settled.add(message.id);
          const { attachments: _tokens, gateway: _gateway, ...text } = message;
          dead.push({ ...text, attempts: MAX_ATTEMPTS, lastErrorAt: this.now(), lastErrorMessage: STALE_ATTACHMENTS_TEXT });
          continue;
        }
        try {
          await this.deps.send(message);
          settled.add(message.id);
          taken.push(message);
          this.deps.delivered?.(message);
        } catch (reason) {
          settled.add(message.id);
          const attempts = (message.attempts || 0) + 1;
          const next: QueuedMessage = { ...message, attempts, lastErrorAt: this.now(), lastErrorMessage: errorText(reason, String(reason)).slice(0, ERROR_TEXT_MAX) };
          (attempts >= MAX_ATTEMPTS ? dead : failed).push(next);
        }
      }
    } finally {
      // Write back over what is stored now: messages queued meanwhile stay (appended in order), and
      // one whose send was answered meanwhile (the composer's, which the flush left alone) stays gone.
      // The whole flush is one write of each list, the dead letters (which gain) before the queue.
      this.batch(() => {
        if (this.owned()) {
          const startIds = new Set(start.map((m) => m.id));
          const stored = this.lists.readQueue(key);
          const untouched = stored.filter((m) => startIds.has(m.id) && !settled.has(m.id));
          const added = stored.filter((m) => !startIds.has(m.id));
          this.lists.writeQueue(key, [...untouched, ...failed, ...added]);
          if (dead.length > 0) {
            // A letter already there (a move cut short by an ended page) is not listed twice.
            const known = this.lists.readDeadLetters(key);
            const ids = new Set(known.map((m) => m.id));
            this.lists.writeDeadLetters(key, [...known, ...dead.filter((m) => !ids.has(m.id))]);
          }
        }
        this.flushing = false;
        if (this.session === key) this.refresh();
      });
    }
    if (taken.length > 0) this.deps.flushed?.(taken);
  }
}
