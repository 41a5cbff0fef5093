// The chat's command runner: runs a slash command and reports whether it was
// handled (a command that is not handled goes to the agent as the typed text).

import { errorText } from "../../../lib/errors/error-text";
import type { ChatOps } from "../chat/state/chat-ops";
import { gatewayCall } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import type { OutgoingStore } from "../queue/outgoing";
import { newConversationKey } from "../sessions/session-keys";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { helpText, inline } from "./command-format";
import { COMMAND_HANDLERS } from "./command-handlers";
import { commandEntry, type CommandEntry } from "./command-table";

export const NO_AGENT_NEW_SESSION = "未授权任何 Agent,无法新建会话。请联系主管申请 Agent 权限。";

export interface RunnerContext {
  client: Pick<GatewayClient, "status" | "call" | "userConfig">;
  chat: ChatOps;
  activeAgentId: string | null;
  thinkingLevel: string;
  table: readonly CommandEntry[];
  closeSideResult(): void;
  showView(view: string): void;
  newId?: () => string;
  /** Where a message a command sends to the agent is kept until the gateway answers. */
  outgoing?: OutgoingStore;
}

/** Handled here, but the command did not take what was typed: it stays in the composer. */
export const TEXT_KEPT = "text-kept";
/** Whether a command was handled here (false: it goes to the agent as the typed text). */
export type CommandHandled = boolean | typeof TEXT_KEPT;

/**
 * Runs "/<name>" with its argument text; true when handled here, TEXT_KEPT when handled but the
 * command did not run or did not take its text (not connected, no session, failed before its message was stored).
 */
export async function runCommand(command: string, args: string, ctx: RunnerContext): Promise<CommandHandled> {
  const name = command.replace(/^\//, "").toLowerCase();
  const { chat, client } = ctx;
  const notice = (text: string) => chat.appendNotice(text);

  switch (name) {
    case "new": {
      if (!ctx.activeAgentId) {
        notice(NO_AGENT_NEW_SESSION);
        return true;
      }
      chat.selectSession(newConversationKey(ctx.activeAgentId, ctx.newId?.()));
      ctx.closeSideResult();
      chat.clearStatuses();
      notice("Starting new session...");
      return true;
    }
    case "reset":
      return false;
    case "focus":
    case "unfocus":
      notice("Toggled focus mode.");
      return true;
    case "clear": {
      const key = chat.sessionKey();
      try {
        if (key) await gatewayCall(client, "sessions.reset", { key });
      } catch (reason) {
        notice(`Failed to clear: ${shortText(errorText(reason, String(reason)), NOTICE_CHARS)}`);
        return true;
      }
      chat.clearMessages();
      chat.clearToolMessages();
      ctx.closeSideResult();
      chat.clearStatuses();
      notice("Chat history cleared.");
      return true;
    }
  }

  const entry = commandEntry(ctx.table, `/${name}`);
  if (entry && !entry.executeLocal) return false;

  const sessionKey = chat.sessionKey();
  switch (name) {
    case "trace":
      ctx.showView("logs");
      return true;
    case "status":
      notice(
        [
          "**Status**",
          `WebSocket: \`${client.status}\``,
          `Agent: \`${inline(ctx.activeAgentId || "未选")}\``,
          `Session: \`${inline(sessionKey || "无")}\``,
          `Thinking: \`${ctx.thinkingLevel}\``,
          "Verbose: `off`",
          `Models: ${client.userConfig.models.length}`,
          `Skills: ${client.userConfig.skills.length}`,
        ].join("\n"),
      );
      return true;
    case "help":
      notice(helpText(ctx.table));
      return true;
  }

  if (client.status !== "open") {
    notice(`Cannot run \`/${inline(name)}\`: Control UI is not connected to the Gateway.`);
    return TEXT_KEPT;
  }
  if (!sessionKey) {
    notice(`Cannot run \`/${inline(name)}\`: no active session.`);
    return TEXT_KEPT;
  }
  const handler = Object.hasOwn(COMMAND_HANDLERS, name) ? COMMAND_HANDLERS[name] : null;
  if (!handler) {
    notice(`Unknown command: \`/${inline(name)}\``);
    return true;
  }
  try {
    const reply = await handler({ client, sessionKey, args, modelIds: client.userConfig.models.map((m) => m.id), newId: ctx.newId, outgoing: ctx.outgoing });
    if (typeof reply === "string") {
      notice(reply);
      return true;
    }
    notice(reply.notice);
    return TEXT_KEPT;
  } catch (reason) {
    notice(`Command \`/${inline(name)}\` failed unexpectedly: ${shortText(errorText(reason, String(reason)), NOTICE_CHARS)}`);
    return TEXT_KEPT;
  }
}
