// A title that the enterprise's language model writes for a session once its
// first reply is complete: the request, and the cleaning of the answer.

import type { ChatMessage } from "../model/types";

export const TITLE_PATH = "/api/v1/platform/llm/openai/v1/chat/completions";
export const TITLE_PROMPT =
  "为下面这段用户和助手的对话生成一个简洁的标题(中文 5-12 字,英文 3-6 词),概括对话主题。只输出标题本身 — 不要引号、不要 emoji、不要解释、不要换行。";
const MAX_EXCERPT = 800;
const MAX_TITLE = 40;

/** Titles that count as none: a session named after the launcher, or after its own key. */
export function needsTitle(title: string | undefined, sessionKey: string): boolean {
  const t = (title ?? "").trim();
  return t === "" || t === "KorVex Launcher" || t === sessionKey;
}

const nonBlank = (m: ChatMessage) => typeof m.content === "string" && m.content.trim() !== "";

/** The first user text and the first finished assistant text, or null while either is missing. */
export function titleExchange(messages: readonly ChatMessage[]): { user: string; assistant: string } | null {
  const user = messages.find((m) => m.role === "user" && nonBlank(m));
  const assistant = messages.find((m) => m.role === "assistant" && !m.streaming && nonBlank(m));
  return user && assistant ? { user: user.content, assistant: assistant.content } : null;
}

const excerpt = (text: string) => (text.length > MAX_EXCERPT ? `${text.slice(0, MAX_EXCERPT)}…` : text);

export function titleRequestBody(model: string, exchange: { user: string; assistant: string }) {
  return {
    model,
    messages: [
      { role: "system", content: TITLE_PROMPT },
      { role: "user", content: `用户:${excerpt(exchange.user)}\n\n助手:${excerpt(exchange.assistant)}` },
    ],
    max_tokens: 40,
    temperature: 0.3,
    stream: false,
  };
}

/** The model's answer as a title: quotes and brackets around it removed, white space collapsed, at most 40 characters; null when empty. */
export function cleanTitle(answer: string): string | null {
  const cleaned = answer
    .trim()
    .replace(/^[\s"'`「『《【[(]+/u, "")
    .replace(/[\s"'`」』》】\])]+$/u, "")
    .replace(/\s+/g, " ")
    .trim();
  const title = Array.from(cleaned).slice(0, MAX_TITLE).join("");
  return title === "" ? null : title;
}

/** The address of the title request, or null when the host gives no core platform base. */
export function titleUrl(coreBaseUrl: string | undefined): string | null {
  const base = (coreBaseUrl ?? "").trim().replace(/\/+$/, "");
  return base ? base + TITLE_PATH : null;
}

/**
 * Asks for a title; null for a network failure, a status outside 200-299, a body that
 * is not JSON or an answer without usable text. Rejects only when aborted.
 */
export async function requestTitle(url: string, accessToken: string, body: object, signal: AbortSignal): Promise<string | null> {
  let response: Response;
  try {
    response = await fetch(url, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${accessToken}` },
      body: JSON.stringify(body),
      signal,
    });
  } catch (reason) {
    if (signal.aborted) throw reason;
    return null;
  }
  if (response.status < 200 || response.status > 299) return null;
  let reply: unknown;
  try {
    reply = await response.json();
  } catch {
    return null;
  }
  const content = (reply as { choices?: Array<{ message?: { content?: unknown } }> } | null)?.choices?.[0]?.message?.content;
  return typeof content === "string" ? cleanTitle(content) : null;
}
