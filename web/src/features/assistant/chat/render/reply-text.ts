// The parts of an assistant reply: its thinking text and the body without think elements.

import type { ChatMessage } from "../model/types";

const THINK_ELEMENT = /<\s*(think|thinking)\s*>([\s\S]*?)<\s*\/\s*\1\s*>/gi;
// Over a long reply the element's pattern (a lazy run, then a reference back to its tag) is slow
// in WebKit: half a second a render for 2.4 MB in the program. A text without the opening tag has
// no such element, and this simple test says so at once.
const THINK_OPENING = /<\s*think/i;
const hasThinkElements = (content: string) => THINK_OPENING.test(content);

/** The thinking blocks' text, else the inner texts of <think>/<thinking> elements; trimmed, non-empty, joined by line breaks. */
export function thinkingText(message: Pick<ChatMessage, "content" | "contentBlocks">): string {
  const fromBlocks = (message.contentBlocks ?? [])
    .filter((b) => b.type === "thinking" && typeof b.thinking === "string")
    .map((b) => (b.thinking as string).trim())
    .filter((t) => t !== "");
  if (fromBlocks.length > 0) return fromBlocks.join("\n");
  if (!hasThinkElements(message.content)) return "";
  return [...message.content.matchAll(THINK_ELEMENT)]
    .map((m) => m[2].trim())
    .filter((t) => t !== "")
    .join("\n");
}

/** The reply text without its think elements, trimmed. */
export function bodyText(content: string): string {
  return (hasThinkElements(content) ? content.replace(THINK_ELEMENT, "") : content).trim();
}

/** The sessionStorage key of a thinking block's open state. */
export function thinkingStateKey(message: Pick<ChatMessage, "id" | "runId">): string {
  return `openclaw:thinking-expanded:${message.id || message.runId || "global"}`;
}
