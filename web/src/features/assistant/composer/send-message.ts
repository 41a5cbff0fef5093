// What a send does: slash commands first, then the offline queue while the
// client is not open, else "chat.send" into the selected (or the agent's main)
// session with a local user message and a reply placeholder.

import { errorText } from "../../../lib/errors/error-text";
import type { ChatOps } from "../chat/state/chat-ops";
import { commandEntry, parseSlash, type CommandEntry } from "../commands/command-table";
import { gatewayCall, type AgentRecord } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { randomUuid } from "../local-ids";
import { agentIdOfKey, keyNamesAgent, mainSessionKey } from "../sessions/session-keys";

export const NO_AGENT_SEND = "未授权任何 Agent,无法发送消息。请联系主管申请 Agent 权限。";
export const AGENT_GONE = "当前会话引用的 Agent 已不可用,已自动清理 — 请重新发送以新建会话。";
export const OFFLINE_ATTACHMENTS = "离线中不能发送附件：文字和附件已保留，连接恢复后再发送";
const SEND_FAILED_PREFIX = "发送失败: ";

export interface SendContext {
  client: Pick<GatewayClient, "status" | "call" | "userConfig">;
  chat: ChatOps;
  activeAgentId: string | null;
  activeModelId: string | null;
  table: readonly CommandEntry[];
  /** Upload tokens of the attachments that go with the message. */
  attachmentTokens: readonly string[];
  runCommand(command: string, args: string): Promise<boolean>;
  enqueue(message: string, idempotencyKey: string): boolean;
  setInput(text: string): void;
  pushHistory(text: string): void;
  setSending(sending: boolean): void;
  toastError(text: string): void;
  /** After a successful "chat.send" (the composer empties its attachments and gives the session its first title). */
  sent(sessionKey: string, message: string): void;
  newId?: () => string;
}

/** The session key names an agent that the loaded configuration no longer grants. */
function namesMissingAgent(sessionKey: string, agents: readonly AgentRecord[]): boolean {
  return agentIdOfKey(sessionKey) !== null && !agents.some((a) => keyNamesAgent(sessionKey, a.id));
}

export type SendOutcome = "empty" | "command" | "queued" | "queue-full" | "attachments-offline" | "no-agent" | "sent" | "failed";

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
    if (handled || commandEntry(ctx.table, slash.command)?.executeLocal) {
      ctx.setInput("");
      return "command";
    }
  }

  if (client.status !== "open") {
    // The queue keeps text only: a message with attachments is not queued, so that no file
    // goes with a later message than its own; text and attachments stay in the composer.
    if (ctx.attachmentTokens.length > 0) {
      ctx.toastError(OFFLINE_ATTACHMENTS);
      return "attachments-offline";
    }
    // Accepted, the message shows as "<text> ⏳" from the stored queue (ChatOps.showWaiting).
    if (!ctx.enqueue(message, newId())) return "queue-full";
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

  ctx.setSending(true);
  ctx.setInput("");
  ctx.pushHistory(message);
  const userMessageId = chat.addUserMessage(message);
  const runId = newId();
  chat.startPlaceholder(runId);
  try {
    console.debug("[MessageInput] calling chat.send", { sessionKey, runId });
    const params = { sessionKey, message, deliver: false as const, idempotencyKey: runId };
    const resp = await gatewayCall(client, "chat.send", ctx.attachmentTokens.length > 0 ? { ...params, attachments: [...ctx.attachmentTokens] } : params);
    console.debug("[MessageInput] chat.send resp", resp);
    ctx.sent(sessionKey, message);
    return "sent";
  } catch (reason) {
    chat.rollbackUserMessage(userMessageId);
    chat.rollbackPlaceholder(runId);
    ctx.setInput(message);
    console.warn("[MessageInput] chat.send failed:", reason);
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
