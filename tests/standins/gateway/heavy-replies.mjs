// The benchmark's heavy replies in the stand-in gateway: with `state.heavyReplies` set (a
// state file of the benchmark sets it), a message "heavy:<name>" is answered with that reply of
// web/tests/fakes/gateway/heavy-replies.mjs, streamed as a run of the session it was sent in
// (with its side result or tool call first, when it has one), and kept in the session's history
// so that opening the session again loads it. Any other message goes to the chat's own "chat.send".

import { HEAVY_REPLIES, partialText } from "../../../web/tests/fakes/gateway/heavy-replies.mjs";

const HEAVY_MESSAGE = /^heavy:([a-z-]+)$/;

/**
 * Plays one reply: lifecycle start, its side result or its tool call (start, then result) when
 * it has one, the text steps, the final and the lifecycle end.
 */
function playHeavyReply(gateway, { sessionKey, runId, reply }) {
  const text = reply.text();
  const finalText = reply.finalText ?? text;
  let seq = 0;
  const message = (partial) => ({ role: "assistant", content: [{ type: "text", text: partial }] });
  const agentTool = (data) => gateway.push("agent", { runId, seq: ++seq, stream: "tool", sessionKey, ts: Date.now(), data });
  const tool = reply.tool?.();
  const sideResult = reply.sideResult?.();
  const toolCallId = `${runId}-tool`;
  const steps = [
    () => gateway.push("agent", { runId, seq: ++seq, stream: "lifecycle", sessionKey, ts: Date.now(), data: { phase: "start" } }),
    ...(sideResult ? [() => gateway.push("chat.side_result", { sessionKey, ...sideResult })] : []),
    ...(tool
      ? [
          () => agentTool({ phase: "start", toolCallId, name: tool.name, args: tool.args }),
          () => agentTool({ phase: "result", toolCallId, name: tool.name, result: tool.result }),
        ]
      : []),
    ...Array.from({ length: reply.deltas }, (_, i) => () =>
      gateway.push("chat", { sessionKey, runId, seq: ++seq, state: "delta", message: message(partialText(text, i + 1, reply.deltas)) }),
    ),
    () => {
      gateway.push("chat", { sessionKey, runId, seq: ++seq, state: "final", message: message(finalText) });
      (gateway.state.histories[sessionKey] ??= []).push({ id: `m_${runId}`, runId, role: "assistant", content: [{ type: "text", text: finalText }] });
    },
    () => gateway.push("agent", { runId, seq: ++seq, stream: "lifecycle", sessionKey, ts: Date.now(), data: { phase: "end" } }),
  ];
  const next = () => {
    steps.shift()?.();
    if (steps.length > 0) setTimeout(next, reply.intervalMs);
  };
  setImmediate(next);
}

export function serveHeavyReplies(gateway) {
  const chatSend = gateway.handlerOf("chat.send");
  gateway.handle("chat.send", (params, context) => {
    const name = gateway.state.heavyReplies && typeof params.message === "string" ? HEAVY_MESSAGE.exec(params.message)?.[1] : undefined;
    const reply = name ? HEAVY_REPLIES[name] : undefined;
    if (!reply) return chatSend(params, context);
    const { sessionKey, idempotencyKey: runId } = params;
    (gateway.state.histories[sessionKey] ??= []).push({ id: `u_${runId}`, role: "user", content: params.message });
    playHeavyReply(gateway, { sessionKey, runId, reply });
    return { runId, status: "started" };
  });
}
