// A session's history as chat messages, and how it merges with the messages on screen.

import type { HistoryRecord } from "../../gateway/catalogue";
import { isObject, recordBlocks, recordText } from "./message-text";
import { LOCAL_USER_PREFIX, type ChatMessage } from "./types";

/** The marker after the text of a message that waits in the offline queue; it goes once the gateway accepts the message. */
export const QUEUED_MARK = " ⏳";

/**
 * One history record as a chat message: id from the record's id, else "m_<runId>",
 * else "hist_<index>_<first 24 characters of its timestamp text>"; role, text, run
 * id, sequence and blocks as the record gives them.
 */
export function historyMessage(record: HistoryRecord, index: number): ChatMessage {
  const r: HistoryRecord = isObject(record) ? record : {};
  const runId = typeof r.runId === "string" && r.runId ? r.runId : undefined;
  const stamp = r.timestamp === undefined || r.timestamp === null ? "" : String(r.timestamp).slice(0, 24);
  const id = typeof r.id === "string" && r.id ? r.id : runId ? `m_${runId}` : `hist_${index}_${stamp}`;
  const message: ChatMessage = {
    id,
    role: typeof r.role === "string" && r.role ? r.role : "assistant",
    content: recordText(r),
  };
  const blocks = recordBlocks(r);
  if (blocks) message.contentBlocks = blocks;
  if (runId) message.runId = runId;
  if (typeof r.seq === "number" && Number.isFinite(r.seq)) message.seq = r.seq;
  return message;
}

/** A waiting message's text without its marker; any other text unchanged. */
export const withoutQueuedMark = (text: string) => (text.endsWith(QUEUED_MARK) ? text.slice(0, -QUEUED_MARK.length) : text);

const signatureOf = (role: string, content: string) => `${role}::${content.trim()}`;

/**
 * The list after a history load: the history, then the messages on screen that it does not hold,
 * in their order: local user messages (compared by role and trimmed text) and replies cut off by a
 * lost connection whose run the history lacks (so the mark stays until the gateway has the reply).
 * A message still waiting in the offline queue keeps its " ⏳", so it stays until the gateway has
 * taken it, even when the history holds an earlier message of the same text. Placeholders, errors
 * and notices of the old list are dropped.
 */
export function mergeHistory(history: ChatMessage[], current: ChatMessage[]): ChatMessage[] {
  const known = new Set(history.map((m) => signatureOf(m.role, m.content)));
  const ids = new Set(history.map((m) => m.id));
  const runs = new Set(history.flatMap((m) => (m.runId ? [m.runId] : [])));
  const kept = current.filter((m) => {
    if (m.id.startsWith(LOCAL_USER_PREFIX)) return !known.has(signatureOf(m.role, m.content));
    return m.cut === true && m.role === "assistant" && !ids.has(m.id) && !(m.runId && runs.has(m.runId));
  });
  return [...history, ...kept];
}

/**
 * The history of the selected session: "pending" until a load has answered (offline, or the
 * first load still running), "loaded" with messages, "empty" when the gateway answered with
 * none, "failed" with the last load's error.
 */
export type HistoryStatus = { phase: "pending" } | { phase: "loaded" } | { phase: "empty" } | { phase: "failed"; error: string };

export const HISTORY_PENDING: HistoryStatus = Object.freeze({ phase: "pending" });

/**
 * What the message view says about the history: a session never reads as empty unless its
 * history answered empty. "loading" while an answer may still come (a load runs, or the client
 * is connecting, which loads it once open), "offline" once the client has stopped trying to
 * connect, "failed" (with a way to load again) after a load failed over an open connection.
 */
export type HistoryView = "loaded" | "empty" | "loading" | "offline" | "failed";

/** The client as the history sees it: open, on its way (connecting, reconnecting), or halted. */
export type ClientReach = "open" | "waiting" | "halted";

export function historyView(status: HistoryStatus, reach: ClientReach): HistoryView {
  if (status.phase === "loaded" || status.phase === "empty") return status.phase;
  if (reach === "halted") return "offline";
  if (reach === "waiting") return "loading";
  return status.phase === "failed" ? "failed" : "loading";
}
