// The reply of a run as the gateway's "chat" events build it, and the
// placeholders that stand for a reply while it is awaited. Every function
// returns the same list when nothing changes and keeps untouched messages as
// they are, so that only the changed bubble renders again.

import type { ChatEventPayload } from "../../gateway/catalogue";
import { isObject, recordBlocks, recordText } from "./message-text";
import { replyId, type ChatMessage, type ContentBlock } from "./types";

export interface FirstDelta {
  runId: string;
  latencyMs: number;
  modelId?: string;
}

export interface ChatEventOutcome {
  messages: ChatMessage[];
  /** Set when this delta was the first text of a placeholder. */
  firstDelta?: FirstDelta;
}

/** The event's text: its message's text, else its `content` when that is text, else empty. */
export function chatEventText(payload: ChatEventPayload): string {
  const fromMessage = isObject(payload.message) ? recordText(payload.message) : "";
  if (fromMessage) return fromMessage;
  return typeof payload.content === "string" ? payload.content : "";
}

const isReplyOf = (runId: string) => (m: ChatMessage) => m.role === "assistant" && m.runId === runId;
const hasErrorOf = (messages: ChatMessage[], runId: string) => messages.some((m) => m.role === "error" && m.runId === runId);

function replaceAt(messages: ChatMessage[], index: number, message: ChatMessage | null): ChatMessage[] {
  const next = messages.slice();
  if (message) next[index] = message;
  else next.splice(index, 1);
  return next;
}

function newReply(runId: string, text: string, seq: number | undefined, blocks: ContentBlock[] | undefined, streaming: boolean): ChatMessage {
  const message: ChatMessage = { id: replyId(runId), role: "assistant", content: text, runId, streaming };
  if (seq !== undefined) message.seq = seq;
  if (blocks && blocks.length > 0) message.contentBlocks = blocks;
  return message;
}

/** A reply taken up by a later event of its run is no longer cut off. */
function goingOn(reply: ChatMessage): ChatMessage {
  if (!reply.cut) return { ...reply };
  const { cut: _cut, ...rest } = reply;
  return rest;
}

/**
 * Applies one "chat" event of the selected session. An event without a run id, or
 * with a state other than "delta", "final", "aborted" or "error", changes nothing.
 */
export function applyChatEvent(messages: ChatMessage[], payload: ChatEventPayload, now: number): ChatEventOutcome {
  const runId = typeof payload.runId === "string" && payload.runId ? payload.runId : null;
  if (!runId) return { messages };
  const text = chatEventText(payload);
  const blocks = isObject(payload.message) ? recordBlocks(payload.message) : undefined;
  const seq = typeof payload.seq === "number" && Number.isFinite(payload.seq) ? payload.seq : undefined;
  const index = messages.findIndex(isReplyOf(runId));
  const reply = index >= 0 ? messages[index] : null;

  switch (payload.state) {
    case "delta": {
      if (!text) return { messages };
      if (!reply) return { messages: [...messages, newReply(runId, text, seq, blocks, true)] };
      let firstDelta: FirstDelta | undefined;
      if (reply.content === "" && reply.pendingSince !== undefined) {
        firstDelta = { runId, latencyMs: now - reply.pendingSince, modelId: reply.modelId };
      }
      // A delta carries the whole reply so far; a reply cut off by a lost connection goes on.
      const updated: ChatMessage = { ...goingOn(reply), content: text };
      if (reply.cut) updated.streaming = true;
      if (blocks && blocks.length > 0) updated.contentBlocks = blocks;
      return { messages: replaceAt(messages, index, updated), firstDelta };
    }
    case "final": {
      if (!reply) return { messages: text ? [...messages, newReply(runId, text, seq, blocks, false)] : messages };
      if (reply.content === "" && !text) return { messages: replaceAt(messages, index, null) };
      const updated: ChatMessage = { ...goingOn(reply), streaming: false };
      if (text) updated.content = text;
      if (blocks && blocks.length > 0) updated.contentBlocks = blocks;
      return { messages: replaceAt(messages, index, updated) };
    }
    case "aborted": {
      if (!reply) return { messages };
      if (reply.content === "") return { messages: replaceAt(messages, index, null) };
      return { messages: replaceAt(messages, index, { ...goingOn(reply), streaming: false, aborted: true }) };
    }
    case "error": {
      let next = messages;
      if (reply) next = replaceAt(messages, index, reply.content === "" ? null : { ...goingOn(reply), streaming: false });
      if (hasErrorOf(next, runId)) return { messages: next };
      const errorText =
        (typeof payload.errorMessage === "string" && payload.errorMessage) || (typeof payload.content === "string" && payload.content) || "unknown error";
      const error: ChatMessage = { id: `err_${runId}_${seq ?? ""}`, role: "error", content: errorText, runId };
      if (seq !== undefined) error.seq = seq;
      return { messages: [...next, error] };
    }
    default:
      return { messages };
  }
}

/** A placeholder for the reply of a run, unless a reply of that run is already listed. */
export function startPlaceholder(messages: ChatMessage[], runId: string, now: number, modelId?: string | null): ChatMessage[] {
  if (messages.some(isReplyOf(runId))) return messages;
  const placeholder: ChatMessage = { id: replyId(runId), role: "assistant", content: "", runId, streaming: true, pendingSince: now };
  if (modelId) placeholder.modelId = modelId;
  return [...messages, placeholder];
}

/** Removes the run's replies that are still empty and awaited (streaming, or cut off by a lost connection meanwhile). */
export function rollbackPlaceholder(messages: ChatMessage[], runId: string): ChatMessage[] {
  const next = messages.filter((m) => !(isReplyOf(runId)(m) && (m.streaming || m.cut) && m.content === ""));
  return next.length === messages.length ? messages : next;
}

/**
 * The connection dropped: no more of the replies still coming will arrive over it. Each of them
 * (an awaited placeholder too) is marked as cut off and is no longer shown as being written.
 */
export function cutReplies(messages: ChatMessage[]): ChatMessage[] {
  if (!messages.some((m) => m.role === "assistant" && m.streaming)) return messages;
  return messages.map((m) => (m.role === "assistant" && m.streaming ? { ...m, streaming: false, cut: true } : m));
}

/**
 * The end of a run told by its lifecycle ("end" or "error"): an empty reply is removed,
 * a non-empty one stops streaming; an error text adds the run's error message once.
 */
export function endPlaceholder(messages: ChatMessage[], runId: string, phase: string, errorText: string | null): ChatMessage[] {
  const index = messages.findIndex(isReplyOf(runId));
  if (index < 0) return messages;
  const reply = messages[index];
  let next = reply.content === "" ? replaceAt(messages, index, null) : reply.streaming ? replaceAt(messages, index, { ...reply, streaming: false }) : messages;
  if (errorText && !hasErrorOf(next, runId)) {
    next = [...next, { id: `err_${runId}_${phase}`, role: "error", content: errorText, runId }];
  }
  return next;
}
