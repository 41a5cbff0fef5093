// Scripted replies of the fake gateway: the "chat" and "agent" events of a run
// (lifecycle, tool calls, text deltas carrying the whole text so far, final), and
// a player that pushes them one after the other. Tests build their own scripts;
// `demoReplyEvents` is what the demo's gateway answers every message with.

/** The whole text after each of `count` even steps (a delta carries the text so far). */
export function cumulativeTexts(text, count) {
  const chars = Array.from(text);
  const steps = Math.max(1, Math.min(count, chars.length));
  const texts = [];
  for (let i = 1; i <= steps; i += 1) texts.push(chars.slice(0, Math.round((chars.length * i) / steps)).join(""));
  return texts;
}

/**
 * The events of one reply, in order. Options: `text`, `thinking` (a thinking block before
 * the text), `deltas` (how many text steps), `tools` ([{id, name, args, partial, result}]),
 * `error` (ends with an error instead of a final), `lifecycle` (start and end events).
 */
export function replyEvents({ sessionKey, runId, text = "", thinking, deltas = 8, tools = [], error, lifecycle = true, startTs = 0 }) {
  let seq = 0;
  const events = [];
  const agent = (stream, data) => events.push({ event: "agent", payload: { runId, seq: ++seq, stream, sessionKey, ts: startTs + seq, data } });
  const message = (partial) => ({
    role: "assistant",
    content: [...(thinking ? [{ type: "thinking", thinking }] : []), { type: "text", text: partial }],
  });
  if (lifecycle) agent("lifecycle", { phase: "start" });
  for (const tool of tools) {
    agent("tool", { phase: "start", toolCallId: tool.id, name: tool.name, args: tool.args ?? {} });
    if (tool.partial !== undefined) agent("tool", { phase: "update", toolCallId: tool.id, name: tool.name, partialResult: tool.partial });
    agent("tool", { phase: "result", toolCallId: tool.id, name: tool.name, result: tool.result });
  }
  for (const partial of text ? cumulativeTexts(text, deltas) : []) {
    events.push({ event: "chat", payload: { sessionKey, runId, seq: ++seq, state: "delta", message: message(partial) } });
  }
  if (error) {
    events.push({ event: "chat", payload: { sessionKey, runId, seq: ++seq, state: "error", errorMessage: error } });
  } else {
    events.push({ event: "chat", payload: { sessionKey, runId, seq: ++seq, state: "final", message: message(text) } });
  }
  if (lifecycle) agent("lifecycle", { phase: error ? "error" : "end", ...(error ? { error } : {}) });
  return events;
}

/**
 * Pushes events to every connection, `intervalMs` apart (0: all at once). Returns
 * {done, stop}: `done` resolves with true when all were sent, false when stopped.
 */
export function playEvents(gateway, events, { intervalMs = 0 } = {}) {
  let stopped = false;
  let timer = null;
  let finish;
  const done = new Promise((resolve) => (finish = resolve));
  let index = 0;
  const step = () => {
    timer = null;
    if (stopped) return;
    if (intervalMs === 0) {
      while (index < events.length) gateway.push(events[index].event, events[index++].payload);
    } else if (index < events.length) {
      gateway.push(events[index].event, events[index++].payload);
    }
    if (index >= events.length) finish(true);
    else timer = setTimeout(step, intervalMs);
  };
  step();
  return {
    done,
    stop() {
      stopped = true;
      if (timer) clearTimeout(timer);
      finish(false);
    },
  };
}

export const DEMO_REPLY_TEXT = [
  "## 春季茶礼盒近 7 天表现",
  "",
  "共 **128** 单，环比增长 23%。统计脚本和补货流程如下：",
  "",
  "```ts",
  'const spring = orders.filter((o) => o.sku.startsWith("TEA-SPRING"));',
  "const revenue = spring.reduce((sum, o) => sum + o.total, 0);",
  "```",
  "",
  "```mermaid",
  "flowchart LR",
  "  A[新订单] --> B{库存充足?}",
  "  B -- 是 --> C[当天发货]",
  "  B -- 否 --> D[补货提醒]",
  "```",
  "",
  "| 商品 | 订单 |",
  "|---|---|",
  "| 龙井礼盒 | 72 |",
  "| 碧螺春礼盒 | 56 |",
].join("\n");

/** The demo's answer to any message: thinking, an order query as a tool card, then text with code, a diagram and a table. */
export function demoReplyEvents(sessionKey, runId) {
  return replyEvents({
    sessionKey,
    runId,
    thinking: "用户想看春季茶礼盒的销售情况：先查询近 7 天订单，再整理成表格，并给出补货流程。",
    tools: [
      {
        id: `${runId}-orders`,
        name: "orders.query",
        args: { query: "春季茶礼盒 近7天 订单", site: "xinghe-tea" },
        partial: "查询中…",
        result: {
          total: 128,
          items: [
            { sku: "TEA-SPRING-01", name: "龙井礼盒", orders: 72, revenue: 1_843_200 },
            { sku: "TEA-SPRING-02", name: "碧螺春礼盒", orders: 56, revenue: 1_176_000 },
          ],
        },
      },
    ],
    text: DEMO_REPLY_TEXT,
    deltas: 24,
  });
}
