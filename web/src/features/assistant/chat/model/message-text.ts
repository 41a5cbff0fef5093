// The text of a gateway record: a history record, the message of a "chat" event.

import type { ContentBlock } from "./types";

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === "object" && !Array.isArray(value);

/** The `text` of the "text" blocks of a list, joined by `separator`; null when the list has none. */
export function textBlocksOf(list: unknown[], separator: string): string | null {
  const texts = list.filter((b): b is ContentBlock => isObject(b) && b.type === "text" && typeof b.text === "string").map((b) => b.text as string);
  return texts.length > 0 ? texts.join(separator) : null;
}

/**
 * A record's text: its `content` when that is text; else the text of its "text"
 * blocks joined by a line break; else its `text` field; else empty.
 */
export function recordText(record: unknown): string {
  if (!isObject(record)) return "";
  if (typeof record.content === "string") return record.content;
  if (Array.isArray(record.content)) {
    const joined = textBlocksOf(record.content, "\n");
    if (joined !== null) return joined;
  }
  return typeof record.text === "string" ? record.text : "";
}

/** A record's content blocks when its `content` is a list (object entries only). */
export function recordBlocks(record: unknown): ContentBlock[] | undefined {
  if (!isObject(record) || !Array.isArray(record.content)) return undefined;
  return record.content.filter(isObject) as ContentBlock[];
}

export { isObject };
