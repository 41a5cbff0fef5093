// Replies as the "chat" events build them, placeholders, and the history merge.

import { describe, expect, it } from "vitest";
import { applyChatEvent, cutReplies, endPlaceholder, rollbackPlaceholder, startPlaceholder } from "../../../../src/features/assistant/chat/model/chat-events";
import { historyMessage, mergeHistory } from "../../../../src/features/assistant/chat/model/history";
import type { ChatMessage } from "../../../../src/features/assistant/chat/model/types";

const user: ChatMessage = { id: "u1", role: "user", content: "你好" };
const placeholder: ChatMessage = { id: "m_r1", role: "assistant", content: "", runId: "r1", streaming: true, pendingSince: 1_000, modelId: "deepseek/deepseek-chat" };
const streaming: ChatMessage = { id: "m_r1", role: "assistant", content: "部分", runId: "r1", streaming: true };
const ev = (state: string, extra: Record<string, unknown> = {}) => ({ sessionKey: "s", runId: "r1", seq: 3, state, ...extra });
const msg = (text: string) => ({ message: { content: [{ type: "text", text }] } });

describe("chat events", () => {
  it.each([
    ["an empty delta creates nothing", [user], ev("delta", msg("")), [user]],
    ["a delta without a reply appends a streaming reply", [user], ev("delta", { content: "嗨" }), [user, { id: "m_r1", role: "assistant", content: "嗨", runId: "r1", seq: 3, streaming: true }]],
    ["a delta replaces the whole text", [user, streaming], ev("delta", msg("部分回答")), [user, { ...streaming, content: "部分回答", contentBlocks: [{ type: "text", text: "部分回答" }] }]],
    ["an empty final for a run without a reply adds nothing", [user], ev("final", { message: {} }), [user]],
    ["a final with text and no reply appends a finished reply", [user], ev("final", { content: "完" }), [user, { id: "m_r1", role: "assistant", content: "完", runId: "r1", seq: 3, streaming: false }]],
    ["an empty final removes the placeholder", [user, placeholder], ev("final"), [user]],
    ["a final keeps the text when it carries none", [user, streaming], ev("final"), [user, { ...streaming, streaming: false }]],
    ["aborted removes an empty reply", [user, placeholder], ev("aborted"), [user]],
    ["aborted marks a reply with text", [user, streaming], ev("aborted"), [user, { ...streaming, streaming: false, aborted: true }]],
    ["aborted without a reply changes nothing", [user], ev("aborted"), [user]],
    ["error removes an empty reply and adds the error", [user, placeholder], ev("error", { errorMessage: "rate limited" }), [user, { id: "err_r1_3", role: "error", content: "rate limited", runId: "r1", seq: 3 }]],
    ["error without a text says unknown error", [user, streaming], ev("error"), [user, { ...streaming, streaming: false }, { id: "err_r1_3", role: "error", content: "unknown error", runId: "r1", seq: 3 }]],
    ["an unknown state changes nothing", [user, streaming], ev("thinking", { content: "x" }), [user, streaming]],
    ["an event without a run id changes nothing", [user], { sessionKey: "s", state: "final", content: "孤儿" }, [user]],
  ])("%s", (_name, before, payload, after) => {
    expect(applyChatEvent(before as ChatMessage[], payload, 5_000).messages).toEqual(after);
  });

  it("adds one error message for two error events of a run", () => {
    let messages = applyChatEvent([user, placeholder], ev("error", { errorMessage: "boom" }), 0).messages;
    messages = applyChatEvent(messages, ev("error", { errorMessage: "boom again", seq: 4 }), 0).messages;
    expect(messages.filter((m) => m.role === "error").map((m) => m.content)).toEqual(["boom"]);
  });

  it("reports the first delta of a placeholder and keeps untouched messages as they are", () => {
    const { messages, firstDelta } = applyChatEvent([user, placeholder], ev("delta", { content: "第一段" }), 1_250);
    expect(firstDelta).toEqual({ runId: "r1", latencyMs: 250, modelId: "deepseek/deepseek-chat" });
    expect(messages[0]).toBe(user);
    expect(applyChatEvent(messages, ev("delta", { content: "第一段和第二段" }), 1_300).firstDelta).toBeUndefined();
  });
});

describe("a reply cut off by a lost connection", () => {
  const cut: ChatMessage = { ...streaming, streaming: false, cut: true };
  const cutPlaceholder: ChatMessage = { ...placeholder, streaming: false, cut: true };
  const finished: ChatMessage = { id: "m_r0", role: "assistant", content: "早先的回答", runId: "r0", streaming: false };

  it("marks every reply still coming (an awaited placeholder too) and leaves the rest as they are", () => {
    const other: ChatMessage = { id: "m_r2", role: "assistant", content: "另一段", runId: "r2", streaming: true };
    const before = [finished, user, streaming, other, placeholder];
    const after = cutReplies(before);
    expect(after).toEqual([finished, user, cut, { ...other, streaming: false, cut: true }, cutPlaceholder]);
    expect(after[0]).toBe(finished);
    expect(cutReplies(after)).toBe(after);
  });

  it.each([
    ["a delta takes it up again, streaming", ev("delta", { content: "部分与后续" }), [user, { ...streaming, content: "部分与后续" }]],
    ["a final finishes it without the mark", ev("final", { content: "完整回答" }), [user, { ...streaming, content: "完整回答", streaming: false }]],
    ["aborted marks it aborted instead", ev("aborted"), [user, { ...streaming, streaming: false, aborted: true }]],
    ["an error ends it with the error", ev("error", { errorMessage: "boom" }), [user, { ...streaming, streaming: false }, { id: "err_r1_3", role: "error", content: "boom", runId: "r1", seq: 3 }]],
    ["an event of another run leaves it cut", { ...ev("delta", { content: "别的" }), runId: "r9" }, [user, cut, { id: "m_r9", role: "assistant", content: "别的", runId: "r9", seq: 3, streaming: true }]],
  ])("%s", (_name, payload, after) => {
    expect(applyChatEvent([user, cut], payload, 5_000).messages).toEqual(after);
  });

  it("a cut placeholder whose send then fails is rolled back like an awaited one, and a lifecycle end removes it while empty", () => {
    expect(rollbackPlaceholder([user, cutPlaceholder], "r1")).toEqual([user]);
    expect(rollbackPlaceholder([user, cut], "r1")).toEqual([user, cut]);
    expect(endPlaceholder([user, cutPlaceholder], "r1", "end", null)).toEqual([user]);
    expect(endPlaceholder([user, cut], "r1", "end", null)).toEqual([user, cut]);
  });

  it("stays through a history load that lacks its run, and gives way to the history's reply of that run", () => {
    const waiting: ChatMessage = { id: "user_local_9_abcd", role: "user", content: "等待中 ⏳" };
    const lacking = [historyMessage({ id: "h1", role: "user", content: "你好" }, 0)];
    expect(mergeHistory(lacking, [user, cut, waiting])).toEqual([...lacking, cut, waiting]);
    expect(mergeHistory(lacking, [user, cutPlaceholder]).map((m) => m.id)).toEqual(["h1", "m_r1"]);
    const holding = [...lacking, historyMessage({ id: "h2", role: "assistant", runId: "r1", content: "完整回答" }, 1)];
    expect(mergeHistory(holding, [user, cut, waiting]).map((m) => m.id)).toEqual(["h1", "h2", "user_local_9_abcd"]);
    const byId = [...lacking, historyMessage({ runId: "r1", content: "完整回答" }, 1)];
    expect(mergeHistory(byId, [user, cut]).map((m) => m.content)).toEqual(["你好", "完整回答"]);
  });
});

describe("placeholders", () => {
  it("starts once per run, rolls back only while empty, and ends by lifecycle", () => {
    const started = startPlaceholder([user], "r1", 1_000, "m1");
    expect(started[1]).toEqual({ id: "m_r1", role: "assistant", content: "", runId: "r1", streaming: true, pendingSince: 1_000, modelId: "m1" });
    expect(startPlaceholder(started, "r1", 2_000, "m1")).toBe(started);
    expect(rollbackPlaceholder(started, "r1")).toEqual([user]);
    expect(rollbackPlaceholder([user, streaming], "r1")).toEqual([user, streaming]);

    expect(endPlaceholder(started, "r1", "error", "LLM 请求失败")).toEqual([user, { id: "err_r1_error", role: "error", content: "LLM 请求失败", runId: "r1" }]);
    expect(endPlaceholder([user, streaming], "r1", "end", null)).toEqual([user, { ...streaming, streaming: false }]);
    expect(endPlaceholder([user], "r1", "error", "x")).toEqual([user]);
  });
});

describe("history", () => {
  it.each([
    ["its own id", { id: "a1", role: "user", content: "hi" }, { id: "a1", role: "user", content: "hi" }],
    ["m_ and the run id", { runId: "r9", seq: 2, content: [{ type: "text", text: "a" }, { type: "thinking", thinking: "t" }, { type: "text", text: "b" }] }, { id: "m_r9", role: "assistant", content: "a\nb", runId: "r9", seq: 2, contentBlocks: [{ type: "text", text: "a" }, { type: "thinking", thinking: "t" }, { type: "text", text: "b" }] }],
    ["index and timestamp", { role: "system", text: "notice", timestamp: "2026-12-01T08:00:00.000Z+extra" }, { id: "hist_4_2026-12-01T08:00:00.000Z", role: "system", content: "notice" }],
    ["index alone without a timestamp", { content: 42 }, { id: "hist_4_", role: "assistant", content: "" }],
  ])("maps a record by %s", (_name, record, message) => {
    expect(historyMessage(record as never, 4)).toEqual(message);
  });

  it("keeps the local user messages the history lacks and the ones still waiting in the queue", () => {
    const history = [historyMessage({ id: "h1", role: "user", content: "已发送" }, 0), historyMessage({ id: "h2", role: "assistant", content: "好" }, 1)];
    const current: ChatMessage[] = [
      { id: "user_local_1_abcd", role: "user", content: "已发送 ⏳" },
      { id: "user_local_2_abcd", role: "user", content: " 还没到 " },
      { id: "user_local_3_abcd", role: "user", content: "已发送 " },
      { id: "m_r2", role: "assistant", content: "", runId: "r2", streaming: true },
      { id: "sys_1_abcd", role: "system", content: "notice" },
    ];
    expect(mergeHistory(history, current).map((m) => m.id)).toEqual(["h1", "h2", "user_local_1_abcd", "user_local_2_abcd"]);
  });
});
