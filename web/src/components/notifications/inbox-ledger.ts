// What the bell and the center may believe about the inbox: the platform's newest answers, and
// the changes this window made that those answers may not hold yet.
//
// One clock stamps every ask of the platform (a count, a list), every change sent and every count
// the event stream pushes. An answer holds the changes sent before it was asked (a pushed count:
// before it arrived); a change sent after that is laid over it until an answer asked later comes.
// So a count the platform pushes just before a mark's reply is not lowered once more by the reply,
// and a list asked before a mark does not show its entry unread again.

import type { NotificationRecord } from "./notification-model";

/** A change of the inbox that the platform took. */
export type InboxChange =
  | { kind: "read"; id: string }
  | { kind: "remove"; id: string; wasUnread: boolean }
  | { kind: "read-all" }
  | { kind: "clear" };

interface Made {
  change: InboxChange;
  /** The stamp taken when the change was sent. */
  sentAt: number;
}

export interface InboxLedger {
  /** The newest stamp handed out. */
  clock: number;
  /** The platform's newest unread count. */
  count: number;
  /** The stamp that count was taken at (-1 before the first). */
  countAt: number;
  /** Changes the platform took, in the order its replies came, that an answer may still lack. */
  made: Made[];
  /** Stamps of the list asks still on their way. */
  listAsks: number[];
}

export const emptyLedger = (): InboxLedger => ({ clock: 0, count: 0, countAt: -1, made: [], listAsks: [] });

/** The ledger with one more stamp handed out; the stamp is its `clock`. */
export const ticked = (ledger: InboxLedger): InboxLedger => ({ ...ledger, clock: ledger.clock + 1 });

/** Keeps only the changes some answer may still lack: the count's, or a list's still on its way. */
function pruned(ledger: InboxLedger): InboxLedger {
  const oldestAnswer = Math.min(ledger.countAt, ...ledger.listAsks);
  const made = ledger.made.filter((m) => m.sentAt > oldestAnswer);
  return made.length === ledger.made.length ? ledger : { ...ledger, made };
}

/**
 * A count from the platform, taken at `takenAt`: it replaces the count unless a newer one is
 * there already, and the changes sent before it count as held by it.
 */
export function counted(ledger: InboxLedger, count: number, takenAt: number): InboxLedger {
  if (takenAt < ledger.countAt) return ledger;
  return pruned({ ...ledger, count: Math.max(0, count), countAt: takenAt });
}

/** A change the platform took, sent at `sentAt`. */
export function made(ledger: InboxLedger, change: InboxChange, sentAt: number): InboxLedger {
  return pruned({ ...ledger, made: [...ledger.made, { change, sentAt }] });
}

/** A list ask leaving at `askedAt`: the changes made from now on are kept for its answer. */
export const listAsked = (ledger: InboxLedger, askedAt: number): InboxLedger => ({ ...ledger, listAsks: [...ledger.listAsks, askedAt] });

/** A list ask answered, failed or dropped. */
export const listSettled = (ledger: InboxLedger, askedAt: number): InboxLedger =>
  pruned({ ...ledger, listAsks: ledger.listAsks.filter((at) => at !== askedAt) });

function countAfter(count: number, change: InboxChange): number {
  switch (change.kind) {
    case "read":
      return Math.max(0, count - 1);
    case "remove":
      return change.wasUnread ? Math.max(0, count - 1) : count;
    default:
      return 0;
  }
}

/** The count to show: the platform's, with the changes it does not hold yet. */
export function shownCount(ledger: InboxLedger): number {
  return ledger.made.filter((m) => m.sentAt > ledger.countAt).reduce((count, m) => countAfter(count, m.change), ledger.count);
}

/** A list with a change applied. */
export function applied(records: NotificationRecord[], change: InboxChange): NotificationRecord[] {
  switch (change.kind) {
    case "read":
      return records.map((r) => (r.id === change.id && !r.isRead ? { ...r, isRead: true } : r));
    case "remove":
      return records.filter((r) => r.id !== change.id);
    case "read-all":
      return records.map((r) => (r.isRead ? r : { ...r, isRead: true }));
    case "clear":
      return [];
  }
}

/** A list the platform answered to an ask of `askedAt`, with the changes sent after that ask. */
export function listAnswered(ledger: InboxLedger, records: NotificationRecord[], askedAt: number): NotificationRecord[] {
  return ledger.made.filter((m) => m.sentAt > askedAt).reduce((list, m) => applied(list, m.change), records);
}
