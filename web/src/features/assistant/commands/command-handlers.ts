// The gateway-backed commands: each takes the selected session, its argument
// text and the models' ids, and answers with the notice text.

import { errorText } from "../../../lib/errors/error-text";
import { gatewayCall, listOf, type GatewayCaller, type GatewaySession, type ReplyOf } from "../gateway/catalogue";
import { randomUuid } from "../local-ids";
import { KEPT_WAITING, QUEUE_FULL_REASON, settleFailedSend, type OutgoingStore } from "../queue/outgoing";
import { NOTICE_CHARS, shortText, textOf } from "../gateway-text/text-bounds";
import { formatTokens, inline } from "./command-format";

export interface HandlerInput {
  client: GatewayCaller;
  sessionKey: string;
  args: string;
  modelIds: readonly string[];
  newId?: () => string;
  /** Where a message sent to the agent ("/steer") is stored with its key until the gateway answers. */
  outgoing?: OutgoingStore;
}

/** A command's notice when the command did not take the text typed with it: that text stays in the composer. */
export interface TextNotTaken {
  notice: string;
  textNotTaken: true;
}
const notTaken = (notice: string): TextNotTaken => ({ notice, textNotTaken: true });

type Handler = (input: HandlerInput) => Promise<string | TextNotTaken>;

/** "<prefix>: <the error's text>", the text cut to a notice's length. */
const failed = (prefix: string) => (reason: unknown) => `${prefix}: ${shortText(errorText(reason, String(reason)), NOTICE_CHARS)}`;
/** Agents listed in the "/agents" notice; the rest are counted. */
export const LISTED_AGENTS = 50;
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const keyOf = (s: GatewaySession) => s.key ?? s.sessionKey;

async function listed(client: GatewayCaller): Promise<ReplyOf<"sessions.list">> {
  return (await gatewayCall(client, "sessions.list", {})) ?? {};
}

async function sessionRow(client: GatewayCaller, sessionKey: string) {
  const reply = await listed(client);
  return { row: listOf<GatewaySession>(reply.sessions).find((s) => s?.key === sessionKey), reply };
}

const THINK_LEVELS = ["low", "medium", "high"];
const VERBOSE_WORDS: Record<string, string> = {
  off: "off", false: "off", no: "off", "0": "off",
  full: "full", all: "full", everything: "full",
  on: "on", minimal: "on", true: "on", yes: "on", "1": "on",
};

async function compact({ client, sessionKey }: HandlerInput) {
  try {
    const reply = (await gatewayCall(client, "sessions.compact", { key: sessionKey })) ?? {};
    if (reply.compacted) {
      const before = reply.result?.tokensBefore;
      const after = reply.result?.tokensAfter;
      const counts = finite(before) && finite(after) ? ` (${before.toLocaleString()} → ${after.toLocaleString()} tokens)` : "";
      return `Context compacted successfully${counts}.`;
    }
    const reason = typeof reply.reason === "string" ? shortText(reply.reason.trim(), NOTICE_CHARS) : "";
    return reason ? `Compaction skipped: ${reason}` : "Compaction skipped.";
  } catch (reason) {
    return failed("Compaction failed")(reason);
  }
}

async function model({ client, sessionKey, args, modelIds }: HandlerInput) {
  if (!args) {
    try {
      const { row, reply } = await sessionRow(client, sessionKey);
      const current = textOf(row?.model) || textOf(reply.defaults?.model) || "default";
      const lines = [`**Current model:** \`${inline(current)}\``];
      if (modelIds.length > 0) {
        const shown = modelIds.slice(0, 10).map((id) => `\`${inline(String(id))}\``).join(", ");
        lines.push(`**Available:** ${shown}${modelIds.length > 10 ? ` +${modelIds.length - 10} more` : ""}`);
      }
      return lines.join("\n");
    } catch (reason) {
      return failed("Failed to get model info")(reason);
    }
  }
  try {
    await gatewayCall(client, "sessions.patch", { key: sessionKey, model: args });
    return `Model set to \`${args}\`.`;
  } catch (reason) {
    return failed("Failed to set model")(reason);
  }
}

async function think({ client, sessionKey, args }: HandlerInput) {
  if (!args) {
    try {
      const { row, reply } = await sessionRow(client, sessionKey);
      return `Current thinking level: **${inline(textOf(row?.thinkingLevel) || textOf(reply.defaults?.thinkingLevel) || "medium")}**.\n\nValid levels: low, medium, high.`;
    } catch (reason) {
      return failed("Failed to get thinking level")(reason);
    }
  }
  const level = args.toLowerCase();
  if (!THINK_LEVELS.includes(level)) return `Unrecognized thinking level "${args}". Valid levels: low, medium, high.`;
  try {
    await gatewayCall(client, "sessions.patch", { key: sessionKey, thinkingLevel: level });
    return `Thinking level set to **${level}**.`;
  } catch (reason) {
    return failed("Failed to set thinking level")(reason);
  }
}

async function fast({ client, sessionKey, args }: HandlerInput) {
  const word = args.toLowerCase();
  if (!word || word === "status") {
    try {
      const { row } = await sessionRow(client, sessionKey);
      return `Current fast mode: **${row?.fastMode === true ? "on" : "off"}**.\n\nValid: status, on, off.`;
    } catch (reason) {
      return failed("Failed to get fast mode")(reason);
    }
  }
  if (word !== "on" && word !== "off") return `Unrecognized fast mode "${args}". Valid: status, on, off.`;
  try {
    await gatewayCall(client, "sessions.patch", { key: sessionKey, fastMode: word === "on" });
    return word === "on" ? "Fast mode enabled." : "Fast mode disabled.";
  } catch (reason) {
    return failed("Failed to set fast mode")(reason);
  }
}

async function verbose({ client, sessionKey, args }: HandlerInput) {
  if (!args) {
    try {
      const { row } = await sessionRow(client, sessionKey);
      const stored = VERBOSE_WORDS[String(row?.verboseLevel ?? "").toLowerCase()] ?? "off";
      return `Current verbose level: **${stored}**.\n\nValid: on, full, off.`;
    } catch (reason) {
      return failed("Failed to get verbose level")(reason);
    }
  }
  const level = VERBOSE_WORDS[args.toLowerCase()];
  if (!level) return `Unrecognized verbose level "${args}". Valid levels: off, on, full.`;
  try {
    await gatewayCall(client, "sessions.patch", { key: sessionKey, verboseLevel: level });
    return `Verbose mode set to **${level}**.`;
  } catch (reason) {
    return failed("Failed to set verbose mode")(reason);
  }
}

/** The usage notice of a session row. */
export function usageText(row: GatewaySession | undefined): string {
  if (!row) return "No active session.";
  const input = finite(row.inputTokens) ? row.inputTokens : 0;
  const output = finite(row.outputTokens) ? row.outputTokens : 0;
  const hasSum = finite(row.inputTokens) || finite(row.outputTokens);
  const sum = input + output;
  const total = finite(row.totalTokens) ? row.totalTokens : hasSum ? sum : undefined;
  const fresh = row.totalTokensFresh !== false;
  const lines = ["**Session Usage**", `Input: **${formatTokens(input)}** tokens`, `Output: **${formatTokens(output)}** tokens`];
  lines.push(`Total: **${hasSum ? `${fresh ? "" : "~"}${formatTokens(sum)}` : "n/a"}** tokens`);
  if (total !== undefined && fresh && finite(row.contextTokens) && row.contextTokens > 0) {
    lines.push(`Context: **${Math.round((total / row.contextTokens) * 100)}%** of ${formatTokens(row.contextTokens)}`);
  }
  if (typeof row.model === "string" && row.model) lines.push(`Model: \`${inline(row.model)}\``);
  return lines.join("\n");
}

async function usage({ client, sessionKey }: HandlerInput) {
  try {
    const { row } = await sessionRow(client, sessionKey);
    return usageText(row);
  } catch (reason) {
    return failed("Failed to get usage")(reason);
  }
}

async function agents({ client }: HandlerInput) {
  try {
    const reply = (await gatewayCall(client, "agents.list", {})) ?? {};
    const list = listOf<{ id: string; name?: string; identity?: { name?: string }; agentRuntime?: { id?: string } }>(reply.agents);
    if (list.length === 0) return "No agents configured.";
    const lines = [`**Agents** (${list.length})`];
    for (const a of list.slice(0, LISTED_AGENTS)) {
      const id = textOf(a?.id);
      const name = textOf(a?.identity?.name) || textOf(a?.name) || id;
      const runtime = textOf(a?.agentRuntime?.id) ? ` · runtime \`${inline(textOf(a.agentRuntime?.id))}\`` : "";
      lines.push(`- \`${inline(id)}\` — ${inline(name)}${id !== "" && id === reply.defaultId ? " *(default)*" : ""}${runtime}`);
    }
    if (list.length > LISTED_AGENTS) lines.push(`- … +${list.length - LISTED_AGENTS} more`);
    return lines.join("\n");
  } catch (reason) {
    return failed("Failed to list agents")(reason);
  }
}

async function kill({ client, sessionKey, args }: HandlerInput) {
  if (!args) return "Usage: `/kill <id|all>`";
  const all = args.toLowerCase() === "all";
  const needle = args.toLowerCase();
  try {
    const sessions = listOf<GatewaySession>((await listed(client)).sessions);
    const targets = sessions.filter((s) => {
      const key = keyOf(s);
      if (!key || key === sessionKey || !(key.includes(":sub:") || key.includes(":direct:"))) return false;
      return all ? s.status === "running" && !s.endedAt : key === needle || key.includes(needle);
    });
    if (targets.length === 0) return all ? "No active sub-agent sessions found." : `No matching sub-agent sessions found for \`${args}\`.`;
    const results = await Promise.allSettled(targets.map((s) => gatewayCall(client, "chat.abort", { sessionKey: keyOf(s)! })));
    const aborted = results.filter((r) => r.status === "fulfilled" && r.value?.aborted !== false).length;
    const n = targets.length;
    if (aborted === 0) return "No active runs to abort.";
    if (all) return aborted === n ? `Aborted ${aborted} sub-agent session${aborted === 1 ? "" : "s"}.` : `Aborted ${aborted} of ${n} sub-agent sessions.`;
    return aborted === n
      ? `Aborted ${aborted} matching sub-agent session${aborted === 1 ? "" : "s"} for \`${args}\`.`
      : `Aborted ${aborted} of ${n} matching sub-agent sessions for \`${args}\`.`;
  } catch (reason) {
    return failed("Failed to abort")(reason);
  }
}

async function steer({ client, sessionKey, args, newId = randomUuid, outgoing }: HandlerInput) {
  if (!args) return "Usage: `/steer <message>`";
  let row: GatewaySession | undefined;
  try {
    row = (await sessionRow(client, sessionKey)).row;
  } catch (reason) {
    return notTaken(failed("Failed to steer")(reason));
  }
  if (!row || row.status !== "running" || row.endedAt) return notTaken("No active run. Use the chat input or `/redirect` instead.");
  // The message has left the composer: like a send, it is stored with its key until the gateway answers.
  const key = newId();
  if (outgoing && !outgoing.keep(sessionKey, args, key)) return notTaken(`Failed to steer: ${QUEUE_FULL_REASON}`);
  try {
    await gatewayCall(client, "chat.send", { sessionKey, message: args, deliver: false, idempotencyKey: key });
    outgoing?.forget(sessionKey, key);
    return "Steered.";
  } catch (reason) {
    if (outgoing && settleFailedSend(outgoing, sessionKey, key, reason) !== "refused") return KEPT_WAITING;
    // Refused by the gateway: the stored copy is gone, so the text goes back to the composer.
    return notTaken(failed("Failed to steer")(reason));
  }
}

async function redirect({ client, sessionKey, args }: HandlerInput) {
  if (!args) return "Usage: `/redirect <message>`";
  try {
    await gatewayCall(client, "sessions.steer", { key: sessionKey, message: args });
    return "Redirected.";
  } catch (reason) {
    return notTaken(failed("Failed to redirect")(reason));
  }
}

export const COMMAND_HANDLERS: Readonly<Record<string, Handler>> = { compact, model, think, fast, verbose, usage, agents, kill, steer, redirect };
