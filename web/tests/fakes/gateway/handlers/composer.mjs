// The composer and the slash commands: attachment uploads, the daily quota, the
// agent's own commands, session commands (reset, compact, steer), and failure
// injection on "chat.send" (refuse the next N sends, or answer "unknown agent").
// Loaded after chat.mjs, so it wraps that file's "chat.send".

import { GatewayError } from "../server.mjs";

/** This file's fields of the state, filled in on first use (also after `reset()`). */
function composerState(state) {
  /** Every upload received: {filename, mime, size, bytes}. */
  state.uploads ??= [];
  /** The upload tokens this gateway issued, with their file names. */
  state.issuedTokens ??= {};
  /** What "chat.send" brought: {sessionKey, message, token, filename} of each attachment this gateway issued. */
  state.receivedAttachments ??= [];
  /** Attachment tokens a "chat.send" brought that this gateway never issued (ignored, as the real gateway does). */
  state.unknownAttachments ??= [];
  /** "quota.me" reply. */
  state.quota ??= { dailyTokenUsed: 120_000, dailyTokenLimit: 1_000_000, perUserDailyUsed: 20_000, perUserDailyLimit: 200_000, resetAt: "2026-12-02T00:00:00.000Z" };
  /** "commands.list" reply's commands by agent id ("*" for every other agent). */
  state.agentCommands ??= { "*": [{ name: "weather", description: "查询天气", category: "tools" }, { name: "localonly", description: "只在本地执行", executeLocal: true }] };
  /** Refuse this many next "chat.send" calls with `sendFailureText`. */
  state.failSends ??= 0;
  state.sendFailureText ??= "gateway busy";
  /** Agent ids for which "chat.send" answers "unknown agent". */
  state.unknownAgents ??= [];
  /** "sessions.compact" reply. */
  state.compactReply ??= { compacted: true, result: { tokensBefore: 48_210, tokensAfter: 9_875 } };
  /** "chat.abort" results by session key ({aborted} or an error text); other keys go to chat.mjs. */
  state.abortResults ??= {};
  /** Every "sessions.steer" and "sessions.reset" received. */
  state.steers ??= [];
  state.resets ??= [];
  return state;
}

export default function register(gateway) {
  const st = () => composerState(gateway.state);
  st();

  gateway.handle("attachments.upload", (params) => {
    if (typeof params.base64 !== "string") throw new GatewayError("base64 must be a string");
    const bytes = Buffer.from(params.base64, "base64").length;
    st().uploads.push({ filename: params.filename, mime: params.mime, size: params.size, bytes });
    if (params.filename === "no-token.txt") return {};
    const token = `att-token-${st().uploads.length}`;
    st().issuedTokens[token] = params.filename;
    return { token };
  });

  gateway.handle("quota.me", () => st().quota);

  gateway.handle("commands.list", (params) => ({ commands: st().agentCommands[params.agentId] ?? st().agentCommands["*"] ?? [] }));

  gateway.handle("sessions.reset", (params) => {
    st().resets.push(params.key);
    st().histories[params.key] = [];
    return { ok: true };
  });

  gateway.handle("sessions.compact", () => st().compactReply);

  gateway.handle("sessions.steer", (params) => {
    st().steers.push(params);
    return { runId: "steer-1" };
  });

  const chatSend = gateway.handlerOf("chat.send");
  gateway.handle("chat.send", (params, context) => {
    const agent = /^agent:([^:]+):/.exec(String(params.sessionKey))?.[1];
    if (agent && st().unknownAgents.includes(agent)) throw new GatewayError(`unknown agent: ${agent}`, "INVALID_REQUEST");
    const state = st();
    if (state.failSends > 0) {
      state.failSends -= 1;
      throw new GatewayError(state.sendFailureText, "UNAVAILABLE");
    }
    const repeat = Boolean(state.runs?.[params.idempotencyKey]);
    const reply = chatSend(params, context);
    if (!repeat) {
      for (const token of Array.isArray(params.attachments) ? params.attachments : []) {
        const filename = state.issuedTokens[token];
        if (filename === undefined) state.unknownAttachments.push(token);
        else state.receivedAttachments.push({ sessionKey: params.sessionKey, message: params.message, token, filename });
      }
    }
    return reply;
  });

  const chatAbort = gateway.handlerOf("chat.abort");
  gateway.handle("chat.abort", (params, context) => {
    const scripted = st().abortResults[params.sessionKey];
    if (typeof scripted === "string") throw new GatewayError(scripted);
    if (scripted) return scripted;
    return chatAbort(params, context);
  });
}
