// The chat: history, sent messages (answered by the demo script when
// `state.autoReply` is "demo"; a repeated idempotency key runs nothing again, `state.runs`),
// abort, edits and feedback.

import { GatewayError } from "../server.mjs";
import { demoReplyEvents, playEvents } from "../chat-streams.mjs";

/** The demo reply's step interval: 60 ms, or KORVEX_FAKE_GATEWAY_DEMO_INTERVAL_MS (a slow stream). */
const demoIntervalMs = () => {
  const value = Number(process.env.KORVEX_FAKE_GATEWAY_DEMO_INTERVAL_MS);
  return Number.isInteger(value) && value > 0 ? value : 60;
};

export default function register(gateway) {
  /** Replies being played, by session key. */
  const running = new Map();
  const historyOf = (sessionKey) => (gateway.state.histories[sessionKey] ??= []);
  const text = (value, name) => {
    if (typeof value !== "string") throw new GatewayError(`${name} must be a string`);
    return value;
  };

  gateway.handle("chat.history", (params) => {
    const records = gateway.state.histories[text(params.sessionKey, "sessionKey")] ?? [];
    const limit = typeof params.limit === "number" ? params.limit : records.length;
    return { sessionKey: params.sessionKey, messages: records.slice(-limit) };
  });

  gateway.handle("chat.message-edits.list", (params) => ({ edits: gateway.state.messageEdits[text(params.sessionKey, "sessionKey")] ?? [] }));

  gateway.handle("chat.send", (params) => {
    const sessionKey = text(params.sessionKey, "sessionKey");
    const message = text(params.message, "message");
    const runId = text(params.idempotencyKey, "idempotencyKey");
    // A repeat of a send already taken (the same idempotency key) runs nothing again.
    const runs = (gateway.state.runs ??= {});
    if (runs[runId]) return { runId, status: "in_flight" };
    runs[runId] = { sessionKey, message };
    const history = historyOf(sessionKey);
    history.push({ id: `u_${history.length + 1}`, role: "user", content: message });
    if (gateway.state.autoReply === "demo") {
      running.get(sessionKey)?.play.stop();
      const play = playEvents(gateway, demoReplyEvents(sessionKey, runId), { intervalMs: demoIntervalMs() });
      const run = { play, runId };
      running.set(sessionKey, run);
      void play.done.then((finished) => {
        if (running.get(sessionKey) === run) running.delete(sessionKey);
        const final = finished ? demoReplyEvents(sessionKey, runId).find((e) => e.event === "chat" && e.payload.state === "final") : null;
        if (final) historyOf(sessionKey).push({ id: `m_${runId}`, runId, role: "assistant", content: final.payload.message.content });
      });
    }
    return { runId, status: "started" };
  });

  gateway.handle("chat.abort", (params) => {
    const sessionKey = text(params.sessionKey, "sessionKey");
    const run = running.get(sessionKey);
    if (!run) return { ok: true, aborted: false };
    run.play.stop();
    running.delete(sessionKey);
    gateway.push("chat", { sessionKey, runId: run.runId, state: "aborted" });
    gateway.push("agent", { sessionKey, runId: run.runId, stream: "lifecycle", data: { phase: "end" } });
    return { ok: true, aborted: true };
  });

  const edit = (params) => {
    const sessionKey = text(params.sessionKey, "sessionKey");
    const messageId = text(params.messageId, "messageId");
    const newContent = text(params.newContent, "newContent");
    const record = historyOf(sessionKey).find((r) => r.id === messageId);
    if (!record) throw new GatewayError(`message not found: ${messageId}`, "NOT_FOUND");
    record.content = newContent;
    const edits = (gateway.state.messageEdits[sessionKey] ??= []);
    edits.push({ messageId, content: newContent });
    return { ok: true };
  };
  gateway.handle("chat.edit-message-persist", edit);
  gateway.handle("chat.edit-message", edit);

  gateway.handle("chat.feedback", (params) => {
    gateway.state.feedback.push(params);
    return { ok: true };
  });
}
