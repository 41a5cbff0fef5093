// The parts of an assistant reply: its thinking text and the body without think elements.

import type { ChatMessage } from "../model/types";

const THINK_OPENING = /<\s*(think|thinking)\s*>/gi;
const closingTag = { think: /<\s*\/\s*think\s*>/gi, thinking: /<\s*\/\s*thinking\s*>/gi };

interface ThinkElement {
  start: number;
  end: number;
  inner: string;
}

/**
 * The "<think>…</think>" and "<thinking>…</thinking>" elements of a text (any case, blanks
 * allowed inside the tags), each closed by the nearest closing tag of its name, in one pass: an
 * opening tag whose name is never closed after it is no element, and neither is any later one of
 * that name, so a text of many openings and no closing costs no more than its length.
 */
function thinkElements(content: string): ThinkElement[] {
  const elements: ThinkElement[] = [];
  const unclosed = { think: false, thinking: false };
  THINK_OPENING.lastIndex = 0;
  for (let opening = THINK_OPENING.exec(content); opening; opening = THINK_OPENING.exec(content)) {
    const name = opening[1].toLowerCase() as keyof typeof closingTag;
    if (unclosed[name]) continue;
    const closing = closingTag[name];
    closing.lastIndex = THINK_OPENING.lastIndex;
    const close = closing.exec(content);
    if (!close) {
      unclosed[name] = true;
      continue;
    }
    elements.push({ start: opening.index, end: closing.lastIndex, inner: content.slice(THINK_OPENING.lastIndex, close.index) });
    THINK_OPENING.lastIndex = closing.lastIndex;
  }
  return elements;
}

/** The thinking blocks' text, else the inner texts of <think>/<thinking> elements; trimmed, non-empty, joined by line breaks. */
export function thinkingText(message: Pick<ChatMessage, "content" | "contentBlocks">): string {
  const fromBlocks = (message.contentBlocks ?? [])
    .filter((b) => b.type === "thinking" && typeof b.thinking === "string")
    .map((b) => (b.thinking as string).trim())
    .filter((t) => t !== "");
  if (fromBlocks.length > 0) return fromBlocks.join("\n");
  return thinkElements(message.content)
    .map((element) => element.inner.trim())
    .filter((t) => t !== "")
    .join("\n");
}

/** The reply text without its think elements, trimmed. */
export function bodyText(content: string): string {
  const elements = thinkElements(content);
  if (elements.length === 0) return content.trim();
  let body = "";
  let at = 0;
  for (const element of elements) {
    body += content.slice(at, element.start);
    at = element.end;
  }
  return (body + content.slice(at)).trim();
}

/** The sessionStorage key of a thinking block's open state. */
export function thinkingStateKey(message: Pick<ChatMessage, "id" | "runId">): string {
  return `openclaw:thinking-expanded:${message.id || message.runId || "global"}`;
}
