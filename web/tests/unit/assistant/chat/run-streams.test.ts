// Tool calls, compaction and model fallback from the "agent" stream.

import { describe, expect, it } from "vitest";
import { compactionAfter, fallbackStatusOf, modelName } from "../../../../src/features/assistant/chat/model/run-statuses";
import { ToolStream, toolOutputText } from "../../../../src/features/assistant/chat/model/tool-stream";

describe("tool output text", () => {
  it.each([
    ["none", undefined, undefined],
    ["a number", 42, "42"],
    ["a boolean", false, "false"],
    ["text", "plain", "plain"],
    ["an object's text", { text: "from text" }, "from text"],
    ["text blocks", { content: [{ type: "text", text: "a" }, { type: "image" }, { type: "text", text: "b" }] }, "a\nb"],
    ["anything else as JSON", { rows: [1] }, '{\n  "rows": [\n    1\n  ]\n}'],
  ])("%s", (_name, value, text) => {
    expect(toolOutputText(value)).toBe(text);
  });

  it("cuts a text over 120,000 characters with the truncated line", () => {
    const text = toolOutputText("x".repeat(120_001)) as string;
    expect(text).toBe(`${"x".repeat(120_000)}\n\n… truncated (120001 chars, showing first 120000).`);
    expect(toolOutputText("y".repeat(120_000))).toHaveLength(120_000);
  });
});

describe("tool stream", () => {
  const tool = (phase: string, id: string, extra: Record<string, unknown> = {}) => ({ runId: "r1", sessionKey: "s", ts: 500, data: { phase, toolCallId: id, name: "web.search", ...extra } });

  it("builds a card from start, update and result", () => {
    const stream = new ToolStream();
    expect(stream.apply(tool("start", "t1", { args: { query: "春季新品" } }), 1_000)).toBe("start");
    expect(stream.messages()).toEqual([{ role: "assistant", toolCallId: "t1", runId: "r1", timestamp: 500, content: [{ type: "toolcall", name: "web.search", arguments: { query: "春季新品" } }] }]);
    stream.apply(tool("update", "t1", { partialResult: "半" }), 1_100);
    expect(stream.messages()[0].content[1]).toEqual({ type: "toolresult", name: "web.search", text: "半" });
    stream.apply(tool("result", "t1", { result: { content: [{ type: "text", text: "全部结果" }] } }), 1_200);
    expect(stream.messages()[0].content).toEqual([
      { type: "toolcall", name: "web.search", arguments: { query: "春季新品" } },
      { type: "toolresult", name: "web.search", text: "全部结果" },
    ]);
  });

  it("marks a finished tool with an empty result as finished, and ignores events without a call id", () => {
    const stream = new ToolStream();
    stream.apply(tool("start", "t1"), 0);
    stream.apply(tool("result", "t1", { result: "" }), 1);
    expect(stream.messages()[0].content[1]).toEqual({ type: "toolresult", name: "web.search", text: "" });
    expect(stream.apply({ data: { phase: "start" } }, 2)).toBeNull();
    expect(stream.messages()).toHaveLength(1);
  });

  it("keeps the latest 50 of 51 tools", () => {
    const stream = new ToolStream();
    for (let i = 1; i <= 51; i += 1) stream.apply(tool("start", `t${i}`), i);
    const ids = stream.messages().map((m) => m.toolCallId);
    expect(ids).toHaveLength(50);
    expect(ids[0]).toBe("t2");
    expect(ids[49]).toBe("t51");
  });
});

describe("compaction", () => {
  const active = { phase: "active" as const, runId: "r1", startedAt: 100 };
  it.each([
    ["start", null, { phase: "start" }, { phase: "active", runId: "r1", startedAt: 900 }],
    ["end, completed, will retry", active, { phase: "end", completed: true, willRetry: true }, { phase: "retrying", runId: "r1", startedAt: 100 }],
    ["end, completed", active, { phase: "end", completed: true }, { phase: "complete", runId: "r1", startedAt: 100, completedAt: 900 }],
    ["end, not completed", active, { phase: "end" }, null],
    ["another phase", active, { phase: "progress" }, undefined],
  ])("%s", (_name, current, data, next) => {
    expect(compactionAfter(current, data, "r1", 900)).toEqual(next);
  });
});

describe("fallback", () => {
  it.each([
    ["provider and model", "openai", " gpt-4o ", "openai/gpt-4o"],
    ["a model that repeats its provider", "OpenAI", "openai/gpt-4o", "OpenAI/gpt-4o"],
    ["a model without provider", "", " deepseek / chat ", "deepseek/chat"],
    ["no model", "openai", " ", undefined],
  ])("names %s", (_name, provider, model, name) => {
    expect(modelName(provider, model)).toBe(name);
  });

  it("shows an active fallback with its reason and attempts", () => {
    const status = fallbackStatusOf(
      {
        selectedProvider: "anthropic",
        selectedModel: "claude",
        activeProvider: "deepseek",
        activeModel: "deepseek-chat",
        reason: "rate_limit",
        attempts: [
          { provider: "anthropic", model: "claude", reason: "rate_limit" },
          { provider: "openai", model: "gpt", status: 503 },
          { provider: "qwen", model: "max", code: "E_QUOTA" },
          { model: "nameless" },
        ],
      },
      "fallback",
      7,
    );
    expect(status).toEqual({
      phase: "active",
      selected: "anthropic/claude",
      active: "deepseek/deepseek-chat",
      reason: "rate_limit",
      attempts: ["anthropic/claude: rate limit", "openai/gpt: HTTP 503", "qwen/max: E_QUOTA"],
      occurredAt: 7,
    });
  });

  it("changes nothing for equal models or a missing one, and shows a cleared fallback with the selected model", () => {
    expect(fallbackStatusOf({ fromProvider: "a", fromModel: "m", toProvider: "a", toModel: "m" }, "fallback", 0)).toBeUndefined();
    expect(fallbackStatusOf({ selectedProvider: "a", selectedModel: "m" }, "fallback", 0)).toBeUndefined();
    expect(fallbackStatusOf({ fromProvider: "a", fromModel: "m", toProvider: "b", toModel: "n", attemptSummaries: ["", "a/m: 429"] }, "fallback_cleared", 3)).toEqual({
      phase: "cleared",
      selected: "a/m",
      active: "a/m",
      previous: "b/n",
      attempts: ["a/m: 429"],
      occurredAt: 3,
    });
  });
});
