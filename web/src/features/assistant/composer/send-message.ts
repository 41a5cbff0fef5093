// What a send does: slash commands first, then the attachments' state, then the offline queue
// while the client is not open, else "chat.send" into the selected (or the default) session with
// a local user message and a reply placeholder. The message is stored in the session's queue with
// its idempotency key before it leaves and stays there until the gateway answers, so a reload or
// an ended web process meanwhile loses nothing; a send that got no answer then waits there with
// that key, never put back as unsent.

import { errorText } from "../../../lib/errors/error-text";
import type { ChatOps } from "../chat/state/chat-ops";
import { TEXT_KEPT, type CommandHandled } from "../commands/command-runner";
import { commandEntry, parseSlash, type CommandEntry } from "../commands/command-table";
import { gatewayCall, type AgentRecord } from "../gateway/catalogue";
import { callNeverSent } from "../gateway/gateway-connection";
import { KEPT_WAITING, settleFailedSend, type OutgoingStore } from "../queue/outgoing";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { randomUuid } from "../local-ids";
import { agentIdOfKey, keyNamesAgent, mainSessionKey } from "../sessions/session-keys";

export const NO_AGENT_SEND = "未授权任何 Agent,无法发送消息。请联系主管申请 Agent 权限。";
export const AGENT_GONE = "当前会话引用的 Agent 已不可用,已自动清理 — 请重新发送以新建会话。";
export const OFFLINE_ATTACHMENTS = "离线中不能发送附件：文字和附件已保留，连接恢复后再发送";
export const NO_SESSION_OFFLINE = "离线中，还没有可以发送的会话：消息已保留在输入框，连接恢复后再发送";
export const QUEUE_FULL = "离线队列已满（50 条）：消息已保留在输入框";
export { KEPT_WAITING } from "../queue/outgoing";
const SEND_FAILED_PREFIX = "发送失败: ";

/** The composer's attachments as a send sees them: ready (their tokens, from one gateway) or not yet, with the reason. */
export type SendAttachments = { blocked: string } | { tokens: readonly string[]; gateway: string | null };

export interface SendContext {
  client: Pick<GatewayClient, "status" | "call" | "userConfig" | "gateway">;
  chat: ChatOps;
  activeAgentId: string | null;
  activeModelId: string | null;
  table: readonly CommandEntry[];
  /** The attachments that go with the message (or why the message waits for them). */
  attachments: SendAttachments;
  runCommand(command: string, args: string): Promise<CommandHandled>;
  /** Queues a message for a session (false when its queue is full). */
  enqueue(sessionKey: string, message: string, idempotencyKey: string): boolean;
  /** The stored copy of a message while its "chat.send" is out. */
  outgoing: OutgoingStore;
  /** Where a send without a selected session goes (`defaultSession`), or null. */
  defaultSession(): string | null;
  setInput(text: string): void;
  pushHistory(text: string): void;
  setSending(sending: boolean): void;
  toastError(text: string): void;
  toastInfo(text: string): void;
  /** After a successful "chat.send" (the composer empties its attachments and gives the session its first title). */
  sent(sessionKey: string, message: string): void;
  /** The message was kept waiting in the queue with its attachments (the composer lets them go). */
  keptWaiting(sessionKey: string, message: string): void;
  newId?: () => string;
}

/** The session key names an agent that the loaded configuration no longer grants. */
function namesMissingAgent(sessionKey: string, agents: readonly AgentRecord[]): boolean {
  return agentIdOfKey(sessionKey) !== null && !agents.some((a) => keyNamesAgent(sessionKey, a.id));
}

export type SendOutcome =
  | "empty"
  | "command"
  | "attachments-not-ready"
  | "queued"
  | "queue-full"
  | "attachments-offline"
  | "no-session"
  | "no-agent"
  | "sent"
  | "waiting"
  | "failed";

export async function sendMessage(text: string, ctx: SendContext): Promise<SendOutcome> {
  const { chat, client } = ctx;
  const newId = ctx.newId ?? randomUuid;
  const message = text.trim();
  if (!message) return "empty";

  const slash = parseSlash(message);
  if (slash) {
    if (slash.command === "/export") {
      chat.exportMarkdown();
      ctx.setInput("");
      return "command";
    }
    if (slash.command === "/stop") {
      void chat.abort();
      ctx.setInput("");
      return "command";
    }
    const handled = await ctx.runCommand(slash.command, slash.args);
    // A command that did not take its text (it did not run, or failed before its message was stored) leaves it in the composer.
    if (handled === TEXT_KEPT) return "command";
    if (handled || commandEntry(ctx.table, slash.command)?.executeLocal) {
      ctx.setInput("");
      return "command";
    }
  }

  // Text and files stay in the composer while a file is not uploaded (to the gateway the message goes to).
  const { attachments } = ctx;
  if ("blocked" in attachments) {
    ctx.toastError(attachments.blocked);
    return "attachments-not-ready";
  }
  const tokens = attachments.tokens;

  if (client.status !== "open") {
    // The queue keeps text only: a message with attachments is not queued, so that no file
    // goes with a later message than its own; text and attachments stay in the composer.
    if (tokens.length > 0) {
      ctx.toastError(OFFLINE_ATTACHMENTS);
      return "attachments-offline";
    }
    // Without a selected session, the message waits where the same send would go once connected.
    const selected = chat.sessionKey();
    const target = selected ?? ctx.defaultSession();
    if (!target) {
      ctx.toastError(NO_SESSION_OFFLINE);
      return "no-session";
    }
    if (!ctx.enqueue(target, message, newId())) {
      ctx.toastError(QUEUE_FULL);
      return "queue-full";
    }
    // Accepted, the message shows as "<text> ⏳" from the stored queue (ChatOps.showWaiting).
    if (!selected) chat.selectSession(target);
    ctx.pushHistory(message);
    ctx.setInput("");
    return "queued";
  }

  let sessionKey = chat.sessionKey();
  if (sessionKey && client.userConfig.loaded && namesMissingAgent(sessionKey, client.userConfig.agents)) sessionKey = null;
  if (!sessionKey) {
    if (!ctx.activeAgentId) {
      ctx.toastError(NO_AGENT_SEND);
      return "no-agent";
    }
    sessionKey = mainSessionKey(ctx.activeAgentId);
    chat.selectSession(sessionKey);
    if (ctx.activeModelId) gatewayCall(client, "sessions.patch", { key: sessionKey, model: ctx.activeModelId }).catch(() => undefined);
  }

  // The message is stored before it leaves, with the key it goes with (and its upload tokens, for
  // the gateway that issued them): whatever ends this page before the answer, it is not lost.
  const runId = newId();
  const kept = tokens.length > 0 ? { tokens, gateway: attachments.gateway ?? "" } : undefined;
  if (!ctx.outgoing.keep(sessionKey, message, runId, kept)) {
    ctx.toastError(QUEUE_FULL);
    return "queue-full";
  }
  ctx.setSending(true);
  ctx.setInput("");
  ctx.pushHistory(message);
  const userMessageId = chat.addUserMessage(message);
  chat.startPlaceholder(runId);
  try {
    console.debug("[MessageInput] calling chat.send", { sessionKey, runId });
    const params = { sessionKey, message, deliver: false as const, idempotencyKey: runId };
    const resp = await gatewayCall(client, "chat.send", tokens.length > 0 ? { ...params, attachments: [...tokens] } : params);
    console.debug("[MessageInput] chat.send resp", resp);
    ctx.outgoing.forget(sessionKey, runId);
    ctx.sent(sessionKey, message);
    return "sent";
  } catch (reason) {
    chat.rollbackUserMessage(userMessageId);
    chat.rollbackPlaceholder(runId);
    console.warn("[MessageInput] chat.send failed:", reason);
    // No answer came: the gateway may have taken the message (and may still run it). It waits in
    // the queue with the same idempotency key, so a repeat is recognised and nothing goes twice.
    // The connection gone before the message left: as offline, it waits in the queue (text only).
    const settled = settleFailedSend(ctx.outgoing, sessionKey, runId, reason, tokens.length > 0);
    if (settled === "waiting") {
      ctx.keptWaiting(sessionKey, message);
      ctx.toastInfo(KEPT_WAITING);
      return "waiting";
    }
    if (settled === "queued") return "queued";
    ctx.setInput(message);
    if (callNeverSent(reason) && tokens.length > 0) {
      ctx.toastError(OFFLINE_ATTACHMENTS);
      return "failed";
    }
    const detail = errorText(reason, String(reason));
    if (/no longer exists in configuration|unknown agent/i.test(detail)) {
      ctx.toastError(AGENT_GONE);
      chat.clearSession();
    } else {
      ctx.toastError(SEND_FAILED_PREFIX + detail.slice(0, 120));
    }
    return "failed";
  } finally {
    ctx.setSending(false);
  }
}
