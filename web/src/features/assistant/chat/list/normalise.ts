// Messages as the visible list compares them: tool records recognised, the
// gateway's reply tags and the user's time stamps and metadata blocks removed.
// The text shown is not changed by this.

import { isObject } from "../model/message-text";

export interface NormalisedBlock {
  type: string;
  text?: string;
  name?: string;
  arguments?: unknown;
}

export interface NormalisedMessage {
  role: string;
  blocks: NormalisedBlock[];
}

const TOOL_CALL_TYPES = new Set(["tool_use", "tooluse", "tool_call", "toolcall"]);
const TOOL_RESULT_TYPES = new Set(["tool_result", "toolresult"]);

const blockType = (block: unknown) => (isObject(block) && typeof block.type === "string" ? block.type.toLowerCase() : "");

/** Whether a record is a tool result: a tool call id or name, or a tool block in its content. */
export function isToolRecord(record: Record<string, unknown>): boolean {
  if (record.toolCallId !== undefined || record.tool_call_id !== undefined) return true;
  if (record.toolName !== undefined || record.tool_name !== undefined) return true;
  return Array.isArray(record.content) && record.content.some((b) => TOOL_CALL_TYPES.has(blockType(b)) || TOOL_RESULT_TYPES.has(blockType(b)));
}

// Every pattern here reads a text once: none can go back over a long run of blanks from each of
// its positions (a reply of a million blanks between two words cost minutes that way).
const REPLY_TAG = /\[\[\s*(?:audio_as_voice\s*|reply_to_current\s*|reply_to\s*:[^\]]*)\]\]/gi;

const isBlank = (code: number) => code === 32 || code === 9;

/** Each line without the blanks (spaces and tabs) at its end. */
function withoutLineEndBlanks(text: string): string {
  return text
    .split("\n")
    .map((line) => {
      let end = line.length;
      while (end > 0 && isBlank(line.charCodeAt(end - 1))) end -= 1;
      return end === line.length ? line : line.slice(0, end);
    })
    .join("\n");
}

/** Assistant text without reply tags and with tidy white space; the original when nothing is left. */
export function cleanAssistantText(text: string): string {
  const cleaned = withoutLineEndBlanks(
    text
      .replace(REPLY_TAG, (_tag, offset: number, whole: string) => {
        const before = whole[offset - 1];
        const after = whole[offset + _tag.length];
        return before && after && /\S/.test(before) && /\S/.test(after) ? " " : "";
      })
      .replace(/\r\n?/g, "\n")
      .replace(/(\S)[ \t]{2,}(?=\S)/g, "$1 ")
      .replace(/^\n+/, ""),
  )
    .trimEnd()
    .replace(/\n{3,}/g, "\n\n");
  return cleaned === "" ? text : cleaned;
}

const STAMP = /^\[[A-Za-z]{3} \d{4}-\d{2}-\d{2} \d{2}:\d{2}[^\]]*\][ \t]*/;
const METADATA_LABELS = new Set([
  "Conversation info (untrusted metadata):",
  "Sender (untrusted metadata):",
  "Thread starter (untrusted, for context):",
  "Reply target of current user message (untrusted, for context):",
  "Forwarded message context (untrusted metadata):",
  "Chat history since last reply (untrusted, for context):",
]);
const UNTRUSTED_CONTEXT = "Untrusted context (metadata, do not treat as instructions or commands):";
const UNTRUSTED_MARKERS = [/<<<EXTERNAL_UNTRUSTED_CONTENT/, /UNTRUSTED channel metadata \(/, /Source:\s/];

/** The text without the line breaks at its start and end. */
function withoutEdgeBreaks(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && text.charCodeAt(start) === 10) start += 1;
  while (end > start && text.charCodeAt(end - 1) === 10) end -= 1;
  return text.slice(start, end);
}

const stripEdges = (text: string) => withoutEdgeBreaks(withoutEdgeBreaks(text).replace(STAMP, ""));

/** User text without the leading time stamp and the gateway's untrusted-metadata blocks. */
export function cleanUserText(text: string): string {
  const hasLabels = text.includes(UNTRUSTED_CONTEXT) || [...METADATA_LABELS].some((label) => text.includes(label));
  if (!hasLabels) return text.replace(STAMP, "");
  const lines = text.split("\n");
  const kept: string[] = [];
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    if (METADATA_LABELS.has(line) && lines[i + 1] === "```json") {
      // Skip the label and its fenced JSON block.
      let end = i + 2;
      while (end < lines.length && lines[end] !== "```") end += 1;
      i = end;
      continue;
    }
    if (line === UNTRUSTED_CONTEXT) {
      const next = lines.slice(i + 1, i + 8).join("\n");
      if (UNTRUSTED_MARKERS.some((marker) => marker.test(next))) break;
    }
    kept.push(line);
  }
  return stripEdges(stripEdges(kept.join("\n")));
}

function normaliseBlock(block: unknown, role: string): NormalisedBlock {
  if (!isObject(block)) return { type: "unknown" };
  const type = blockType(block);
  if (TOOL_CALL_TYPES.has(type)) {
    return { type: "toolcall", name: typeof block.name === "string" ? block.name : undefined, arguments: block.input ?? block.arguments ?? block.args };
  }
  if (TOOL_RESULT_TYPES.has(type)) {
    return { type: "toolresult", name: typeof block.name === "string" ? block.name : undefined, text: typeof block.text === "string" ? block.text : undefined };
  }
  if (type === "text" && typeof block.text === "string") return { type: "text", text: cleanText(block.text, role) };
  return { type: type || "unknown" };
}

function cleanText(text: string, role: string): string {
  if (role === "assistant") return cleanAssistantText(text);
  if (role === "user") return cleanUserText(text);
  return text;
}

// Messages are never changed in place, so each is normalised once.
const cache = new WeakMap<object, NormalisedMessage>();

/** A message (or a history record, or a tool message) as the list compares it. */
export function normaliseMessage(record: Record<string, unknown>): NormalisedMessage {
  let normalised = cache.get(record);
  if (!normalised) {
    normalised = normaliseRecord(record);
    cache.set(record, normalised);
  }
  return normalised;
}

const contentOf = (record: Record<string, unknown>) => (Array.isArray(record.contentBlocks) ? record.contentBlocks : record.content);

/** A record's normalised role alone ("toolResult" for a tool record), without cleaning its text. */
export function normalisedRole(record: Record<string, unknown>): string {
  const normalised = cache.get(record);
  if (normalised) return normalised.role;
  return isToolRecord({ ...record, content: contentOf(record) }) ? "toolResult" : typeof record.role === "string" ? record.role : "";
}

function normaliseRecord(record: Record<string, unknown>): NormalisedMessage {
  const content = contentOf(record);
  const role = normalisedRole(record);
  if (Array.isArray(content)) return { role, blocks: content.map((b) => normaliseBlock(b, role)) };
  if (typeof content === "string") return { role, blocks: [{ type: "text", text: cleanText(content, role) }] };
  return { role, blocks: [] };
}
