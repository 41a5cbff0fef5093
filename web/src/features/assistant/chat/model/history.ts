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
 * The list after a history load: the history, then the local user messages on screen
 * that the history does not hold (compared by role and trimmed text). A message still
 * waiting in the offline queue keeps its " ⏳", so it stays until the gateway has taken it,
 * even when the history holds an earlier message of the same text. Placeholders, errors
 * and notices of the old list are dropped.
 */
export function mergeHistory(history: ChatMessage[], current: ChatMessage[]): ChatMessage[] {
  const known = new Set(history.map((m) => signatureOf(m.role, m.content)));
  const local = current.filter((m) => m.id.startsWith(LOCAL_USER_PREFIX) && !known.has(signatureOf(m.role, m.content)));
  return [...history, ...local];
}
