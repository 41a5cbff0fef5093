// How much of what the gateway sent the page draws at once, beyond a reply's markdown (which has
// its own rules, chat/render/markdown/render-bounds.ts). Every text, list and JSON value of a frame
// is drawn to the same sizes: a name or label on one line cut to NAME_CHARS, a longer text a page
// of TEXT_PAGE_CHARS at a time, a list PAGE_ITEMS entries at a time, a JSON value written out only
// as far as its page reaches; the rest waits for "显示更多". What is drawn never grows with the frame.

import { cutAt, PAGE_TABLE_ROWS, TEXT_PAGE_CHARS } from "../chat/render/markdown/render-bounds";

export { TEXT_PAGE_CHARS };
/** Characters of a name, title or label drawn on one line (and in its tooltip). */
export const NAME_CHARS = 200;
/** Characters of a gateway's text in a host dialog or a notice. */
export const NOTICE_CHARS = 1_000;
/** Entries of a list drawn per page. */
export const PAGE_ITEMS = PAGE_TABLE_ROWS;
/**
 * The longest text put into a text field to edit. A field lays its whole text out: in WebKit
 * 100,000 characters took 0.2 s at load 20, a mebibyte 7 s. A longer text is shown, not edited.
 */
export const EDIT_CHARS = 100_000;
export const tooLongToEditText = (length: number) =>
  `共 ${length.toLocaleString("zh-CN")} 个字符，超过可在此编辑的 ${EDIT_CHARS.toLocaleString("zh-CN")} 个字符，不能在此编辑`;

/** The text, or its first `max` characters and "…" (a surrogate pair is never split). */
export function shortText(text: string, max = NAME_CHARS): string {
  return text.length <= max ? text : `${text.slice(0, cutAt(text, max))}…`;
}

/** A value the gateway sent as a short text: a text as it is, a number as its digits, anything else empty. */
export const textOf = (value: unknown): string => (typeof value === "string" ? value : typeof value === "number" && Number.isFinite(value) ? String(value) : "");

export interface JsonText {
  text: string;
  /** False when the value goes on after `text`. */
  complete: boolean;
}

type Frame =
  | { kind: "list"; items: readonly unknown[]; index: number; depth: number }
  | { kind: "object"; object: Record<string, unknown>; keys: string[]; index: number; depth: number };

const skipped = (value: unknown) => value === undefined || typeof value === "function" || typeof value === "symbol";

/**
 * A value as JSON with two-space indentation, as JSON.stringify(value, null, 2) writes it, but
 * written only up to `maxChars` characters (a text or member name is cut, never escaped whole),
 * and without recursion, so that neither a huge nor a deeply nested value costs more than its page.
 */
export function jsonText(value: unknown, maxChars = Infinity): JsonText {
  const parts: string[] = [];
  let length = 0;
  let cut = false;
  const write = (part: string) => {
    if (cut || part.length === 0) return;
    const room = maxChars - length;
    if (part.length > room) {
      parts.push(part.slice(0, cutAt(part, room)));
      length = maxChars;
      cut = true;
      return;
    }
    parts.push(part);
    length += part.length;
  };
  // A text quoted and escaped, only as far as the room left reaches.
  const quote = (text: string) => {
    const room = maxChars - length;
    write(JSON.stringify(text.length > room ? text.slice(0, cutAt(text, room)) : text));
  };
  const indent = (depth: number) => "  ".repeat(depth);
  const stack: Frame[] = [];
  const open = (item: unknown, depth: number) => {
    if (item === null || skipped(item)) write("null");
    else if (typeof item === "string") quote(item);
    else if (typeof item === "number") write(Number.isFinite(item) ? String(item) : "null");
    else if (typeof item === "boolean") write(String(item));
    else if (typeof item === "bigint") write(String(item));
    else if (Array.isArray(item)) {
      if (item.length === 0) write("[]");
      else {
        write("[");
        stack.push({ kind: "list", items: item, index: 0, depth });
      }
    } else {
      const object = item as Record<string, unknown>;
      const keys = Object.keys(object).filter((key) => !skipped(object[key]));
      if (keys.length === 0) write("{}");
      else {
        write("{");
        stack.push({ kind: "object", object, keys, index: 0, depth });
      }
    }
  };
  open(value === undefined ? {} : value, 0);
  while (stack.length > 0 && !cut) {
    const frame = stack[stack.length - 1];
    const size = frame.kind === "list" ? frame.items.length : frame.keys.length;
    if (frame.index >= size) {
      write(`\n${indent(frame.depth)}${frame.kind === "list" ? "]" : "}"}`);
      stack.pop();
      continue;
    }
    write(`${frame.index > 0 ? "," : ""}\n${indent(frame.depth + 1)}`);
    const index = frame.index;
    frame.index += 1;
    if (frame.kind === "list") open(frame.items[index], frame.depth + 1);
    else {
      quote(frame.keys[index]);
      write(": ");
      open(frame.object[frame.keys[index]], frame.depth + 1);
    }
  }
  return { text: parts.join(""), complete: !cut };
}
