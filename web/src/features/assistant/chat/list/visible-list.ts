// What the chat lists of its messages: the last 200, without the gateway's
// housekeeping messages, filtered by the search and the tool-card switch,
// consecutive duplicates folded, tool cards grouped into rows.

import { isObject, textBlocksOf } from "../model/message-text";
import type { ChatMessage, ToolMessage } from "../model/types";
import { normalisedRole, normaliseMessage } from "./normalise";

export const HISTORY_CAP = 200;
export const HISTORY_NOTICE_KEY = "chat:history:notice";
/** From this many listed items on, the list is virtualised. */
export const VIRTUALISE_FROM = 50;

export type ListedRecord = ChatMessage | ToolMessage;

export interface ListedItem {
  kind: "message";
  key: string;
  message: ListedRecord;
  /** How many identical consecutive messages this item stands for (absent for one). */
  duplicates?: number;
}

export type DisplayRow = { kind: "item"; key: string; item: ListedItem } | { kind: "tools"; key: string; items: ListedItem[] };

export interface VisibleListInput {
  messages: readonly ChatMessage[];
  toolMessages: readonly ToolMessage[];
  showToolCalls: boolean;
  searchOpen: boolean;
  searchText: string;
}

export const historyNotice = (hidden: number): ChatMessage => ({
  id: HISTORY_NOTICE_KEY,
  role: "system",
  content: `仅显示最近 200 条消息(${hidden} 条已隐藏)。`,
});

const field = (record: ListedRecord, name: string): unknown => (record as unknown as Record<string, unknown>)[name];

/** The text the hidden-message test looks at: the content when text, else its "text" blocks joined without separator. */
function plainText(record: ListedRecord): string {
  const content = field(record, "content");
  if (typeof content === "string") return content;
  return Array.isArray(content) ? (textBlocksOf(content, "") ?? "") : "";
}

/** The gateway's heartbeat polls and answers, and the placeholder of a failed turn, are never listed. */
export function isHiddenMessage(record: ListedRecord): boolean {
  const text = plainText(record).trim();
  if (record.role === "user") return text.startsWith("[OpenClaw heartbeat poll]");
  if (record.role === "assistant") return /^HEARTBEAT_OK(?:$|[\s.,!?])/i.test(text) || text === "[assistant turn failed before producing content]";
  return false;
}

/** Whether `needle` (lower case) occurs in any text inside a value. */
function containsText(value: unknown, needle: string, depth = 0): boolean {
  if (typeof value === "string") return value.toLowerCase().includes(needle);
  if (depth > 20) return false;
  if (Array.isArray(value)) return value.some((v) => containsText(v, needle, depth + 1));
  if (isObject(value)) return Object.values(value).some((v) => containsText(v, needle, depth + 1));
  return false;
}

function keyOf(record: ListedRecord, position: number): string {
  const id = field(record, "id");
  const messageId = field(record, "messageId");
  const timestamp = field(record, "timestamp");
  const toolCallId = field(record, "toolCallId");
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : typeof v === "number" ? String(v) : null);
  if (typeof toolCallId === "string" && toolCallId) {
    // A card of the tool stream is known by its call id alone (the stream holds one entry per
    // call), so that an update of it, a message added before it or another card neither moves
    // nor re-mounts it.
    const own = text(id) ?? text(messageId);
    return own !== null ? `tool:${record.role}:${toolCallId}:${own}` : `tool:${record.role}:${toolCallId}`;
  }
  if (text(id) !== null) return `msg:${text(id)}`;
  if (text(messageId) !== null) return `msg:${text(messageId)}`;
  if (text(timestamp) !== null) return `msg:${record.role}:${text(timestamp)}:${position}`;
  return `msg:${record.role}:${position}`;
}

// Messages are never changed in place, so each one's signature is made once.
const signatures = new WeakMap<object, string | null>();

/** The duplicate signature: normalised role and text; null when the message is never folded. */
export function signatureOf(record: ListedRecord): string | null {
  let signature = signatures.get(record);
  if (signature === undefined) {
    signature = makeSignature(record);
    signatures.set(record, signature);
  }
  return signature;
}

function makeSignature(record: ListedRecord): string | null {
  const { role, blocks } = normaliseMessage(record as unknown as Record<string, unknown>);
  const lower = role.toLowerCase();
  if (!lower || lower === "tool" || lower === "toolresult" || blocks.length === 0) return null;
  if (blocks.some((b) => b.type !== "text")) return null;
  const text = blocks
    .map((b) => b.text ?? "")
    .join("\n")
    .trim()
    .replace(/\s+/g, " ");
  return text ? `${lower}::${text}` : null;
}

const roleOf = (record: ListedRecord) => normalisedRole(record as unknown as Record<string, unknown>).toLowerCase();
const isToolResultRole = (record: ListedRecord) => roleOf(record) === "toolresult";

/**
 * Whether a message folds into the one listed before it: the same signature. Signatures of
 * different roles never match, so a message's text is normalised only when the one before has
 * its role (a long reply streaming after the user's message is never compared).
 */
function foldsInto(record: ListedRecord, before: ListedRecord | null): boolean {
  if (!before || roleOf(record) !== roleOf(before)) return false;
  const earlier = signatureOf(before);
  return earlier !== null && signatureOf(record) === earlier;
}

/** The listed items, in order, duplicates folded. */
export function visibleItems({ messages, toolMessages, showToolCalls, searchOpen, searchText }: VisibleListInput): ListedItem[] {
  const hidden = Math.max(0, messages.length - HISTORY_CAP);
  const recent = hidden > 0 ? messages.slice(hidden) : messages;
  const needle = searchOpen ? searchText.trim().toLowerCase() : "";
  const candidates: Array<{ record: ListedRecord; position: number }> = [];
  recent.forEach((record, position) => {
    if (isHiddenMessage(record)) return;
    if (!showToolCalls && isToolResultRole(record)) return;
    if (needle && !containsText(field(record, "content"), needle) && !containsText(field(record, "text"), needle)) return;
    candidates.push({ record, position });
  });
  if (showToolCalls) toolMessages.forEach((record, i) => candidates.push({ record, position: recent.length + i }));

  const items: ListedItem[] = hidden > 0 ? [{ kind: "message", key: HISTORY_NOTICE_KEY, message: historyNotice(hidden) }] : [];
  let previous: ListedRecord | null = null;
  const used = new Set<string>();
  for (const { record, position } of candidates) {
    const last = items[items.length - 1];
    if (last && foldsInto(record, previous)) {
      items[items.length - 1] = { ...last, duplicates: (last.duplicates ?? 1) + 1 };
      continue;
    }
    let key = keyOf(record, position);
    // Two records that name themselves alike still get keys of their own.
    if (used.has(key)) key = `${key}#${position}`;
    used.add(key);
    items.push({ kind: "message", key, message: record });
    previous = record;
  }
  return items;
}

/** Consecutive tool cards share one row; every other item is a row of its own. */
export function displayRows(items: readonly ListedItem[]): DisplayRow[] {
  const rows: DisplayRow[] = [];
  for (const item of items) {
    const isTool = typeof field(item.message, "toolCallId") === "string";
    const last = rows[rows.length - 1];
    if (isTool && last?.kind === "tools") last.items.push(item);
    else if (isTool) rows.push({ kind: "tools", key: `toolgrp:${item.key}`, items: [item] });
    else rows.push({ kind: "item", key: item.key, item });
  }
  return rows;
}
