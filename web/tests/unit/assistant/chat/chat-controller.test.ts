// The chat's state under the gateway's events and its own operations (fake timers, no socket).

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { historyView, type ClientReach, type HistoryStatus } from "../../../../src/features/assistant/chat/model/history";
import { ChatController } from "../../../../src/features/assistant/chat/state/chat-controller";

let now = 10_000;
let chat: ChatController;
const state = () => chat.store.getState();
const agent = (stream: string, data: Record<string, unknown>, extra: Record<string, unknown> = {}) =>
  chat.onAgentEvent({ runId: "r1", seq: 1, stream, sessionKey: "agent:main:main", data, ...extra });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  now = 10_000;
  chat = new ChatController({ now: () => now, activeModel: () => "deepseek/deepseek-chat" });
  chat.setSession("agent:main:main");
});
afterEach(() => {
  chat.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("events of the selected session only", () => {
  it("ignores chat, lifecycle and tool events of another session but takes compaction from any", () => {
    chat.onChatEvent({ sessionKey: "agent:main:other", runId: "r1", state: "delta", content: "别处" });
    agent("tool", { phase: "result", toolCallId: "t1", result: "x" }, { sessionKey: "agent:main:other" });
    agent("lifecycle", { phase: "error" }, { sessionKey: "agent:main:other" });
    expect(state().messages).toEqual([]);
    expect(state().toolMessages).toEqual([]);
    agent("compaction", { phase: "start" }, { sessionKey: "agent:main:other" });
    expect(state().compaction).toEqual({ phase: "active", runId: "r1", startedAt: 10_000 });
  });

  it("records the first-delta latency of a placeholder", () => {
    chat.startPlaceholder("r1");
    now = 10_420;
    chat.onChatEvent({ sessionKey: "agent:main:main", runId: "r1", seq: 1, state: "delta", content: "首字" });
    expect(console.info).toHaveBeenCalledWith("[chat.first-delta] runId=r1 latency=420ms model=deepseek/deepseek-chat");
    expect(JSON.parse(sessionStorage.getItem("openclaw:first-delta-latency")!)).toEqual([
      { runId: "r1", latencyMs: 420, modelId: "deepseek/deepseek-chat", ts: 10_420 },
    ]);
  });
});

describe("tool cards", () => {
  it("shows a started tool within 80 ms and a result at once", async () => {
    agent("tool", { phase: "start", toolCallId: "t1", name: "web.search", args: { q: "茶" } });
    expect(state().toolMessages).toEqual([]);
    await vi.advanceTimersByTimeAsync(80);
    expect(state().toolMessages.map((m) => m.content.length)).toEqual([1]);
    agent("tool", { phase: "result", toolCallId: "t1", result: "结果" });
    expect(state().toolMessages[0].content[1]).toEqual({ type: "toolresult", name: "tool", text: "结果" });
  });

  it("marks the calls still running cut when the connection drops (one waiting for its rebuild too), and a later event of a call takes it up", () => {
    agent("tool", { phase: "start", toolCallId: "done", name: "a" });
    agent("tool", { phase: "result", toolCallId: "done", result: "好" });
    agent("tool", { phase: "start", toolCallId: "shown", name: "b" });
    agent("tool", { phase: "result", toolCallId: "done", result: "好" });
    // Started, not yet rebuilt into the list: the cut shows it at once.
    agent("tool", { phase: "update", toolCallId: "waiting", name: "c", partialResult: "" });
    chat.startPlaceholder("r1");
    chat.connectionLost();
    const marks = () => state().toolMessages.map((m) => [m.toolCallId, m.content.length, m.cut]);
    expect(marks()).toEqual([["done", 2, undefined], ["shown", 1, true], ["waiting", 1, true]]);
    expect(state().messages.map((m) => m.cut)).toEqual([true]);
    agent("tool", { phase: "result", toolCallId: "shown", result: "后来的结果" });
    expect(marks()).toEqual([["done", 2, undefined], ["shown", 2, undefined], ["waiting", 1, true]]);
  });

  it("keeps which cards are open by call id until the tool messages are cleared or the session changes", () => {
    chat.setToolOpen("t1", true);
    chat.setToolOpen("t2", true);
    chat.setToolOpen("t2", false);
    expect([...state().openTools]).toEqual(["t1"]);
    chat.clearToolMessages();
    expect(state().openTools.size).toBe(0);
    chat.setToolOpen("t1", true);
    chat.setSession("agent:main:other");
    expect(state().openTools.size).toBe(0);
  });
});

describe("lifecycle and statuses", () => {
  it("ends a placeholder with LLM 请求失败 when the error has no text, and completes a retrying compaction", async () => {
    chat.startPlaceholder("r1");
    agent("compaction", { phase: "end", completed: true, willRetry: true });
    expect(state().compaction?.phase).toBe("retrying");
    agent("lifecycle", { phase: " error " });
    expect(state().messages).toEqual([{ id: "err_r1_error", role: "error", content: "LLM 请求失败", runId: "r1" }]);
    expect(state().compaction).toMatchObject({ phase: "complete", runId: "r1" });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(state().compaction).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(state().compaction).toBeNull();
  });

  it("keeps a fallback banner 8 seconds after its last event and drops it when the session changes", async () => {
    const data = { selectedProvider: "a", selectedModel: "m", activeProvider: "b", activeModel: "n" };
    agent("fallback", data);
    await vi.advanceTimersByTimeAsync(7_000);
    agent("lifecycle", { ...data, phase: "fallback_cleared" });
    expect(state().fallback).toMatchObject({ phase: "cleared", active: "a/m" });
    await vi.advanceTimersByTimeAsync(7_999);
    expect(state().fallback).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(state().fallback).toBeNull();
    agent("fallback", data);
    chat.setSession("agent:main:direct:x");
    expect(state().fallback).toBeNull();
  });
});

describe("session changes", () => {
  it("clears the messages when another session is chosen, also by way of no session, and reads its pins", () => {
    chat.addUserMessage("第一条");
    chat.setSession(null);
    chat.setSession("agent:main:main");
    expect(state().messages).toHaveLength(1);
    sessionStorage.setItem("openclaw:pinned:agent:writer:main", JSON.stringify(["m_1", 7]));
    chat.setSession(null);
    chat.setSession("agent:writer:main");
    expect(state().messages).toEqual([]);
    expect([...state().pinned]).toEqual(["m_1"]);
    sessionStorage.setItem("openclaw:pinned:agent:writer:direct:y", "{broken");
    chat.setSession("agent:writer:direct:y");
    expect(state().pinned.size).toBe(0);
  });

  it("applies message.edited of the selected session and records the version", () => {
    const id = chat.addUserMessage("旧文本");
    chat.onMessageEdited({ sessionKey: "agent:main:other", messageId: id, newContent: "别处" });
    chat.onMessageEdited({ sessionKey: "agent:main:main", messageId: id, newContent: "新文本" });
    expect(state().messages[0].content).toBe("新文本");
    expect(state().edits[id].versions.map((v) => v.content)).toEqual(["新文本"]);
  });
});

/** A client whose replies the test gives per method: a value, or a promise it settles itself. */
function scriptedClient(replies: Record<string, unknown>) {
  const calls: string[] = [];
  return { calls, call: async (method: string) => (calls.push(method), replies[method]) };
}

const contents = () => state().messages.map((m) => m.content);

describe("history loads", () => {
  it("shows the history at once and applies the gateway's edits when they come", async () => {
    let answerEdits!: (reply: unknown) => void;
    const client = scriptedClient({
      "chat.history": { messages: [{ id: "u1", role: "user", content: "原来的问题" }, { id: "a1", role: "assistant", content: "回答" }] },
      "chat.message-edits.list": new Promise((resolve) => (answerEdits = resolve)),
    });
    const loaded = chat.loadHistory(client, "agent:main:main");
    await vi.waitFor(() => expect(client.calls).toEqual(["chat.history", "chat.message-edits.list"]));
    expect(contents()).toEqual(["原来的问题", "回答"]);
    expect(state().loading).toBe(false);
    answerEdits({ edits: [{ messageId: "u1", content: "改过的问题" }] });
    await loaded;
    expect(contents()).toEqual(["改过的问题", "回答"]);
    expect(state().edits.u1.versions.map((v) => v.content)).toEqual(["改过的问题"]);
  });

  it("tells an answered empty history from one not (yet) there, per session", async () => {
    expect(state().history).toEqual({ phase: "pending" });
    await chat.loadHistory(scriptedClient({ "chat.history": { messages: [] } }), "agent:main:main");
    expect(state().history).toEqual({ phase: "empty" });
    await chat.loadHistory({ call: async () => Promise.reject(new Error("rpc timeout: chat.history")) }, "agent:main:main");
    expect(state().history).toEqual({ phase: "failed", error: "rpc timeout: chat.history" });
    await chat.loadHistory(scriptedClient({ "chat.history": { messages: [{ id: "u1", role: "user", content: "问" }] }, "chat.message-edits.list": {} }), "agent:main:main");
    expect(state().history).toEqual({ phase: "loaded" });
    chat.setSession("agent:main:direct:other");
    expect(state().history).toEqual({ phase: "pending" });
    // A reply of the session left changes nothing.
    let answer!: (reply: unknown) => void;
    const late = chat.loadHistory({ call: () => new Promise((resolve) => (answer = resolve)) }, "agent:main:direct:other");
    chat.setSession("agent:main:main");
    answer({ messages: [] });
    await late;
    expect(state().history).toEqual({ phase: "pending" });
  });

  it("keeps the history when the edit list fails", async () => {
    const client = { call: async (method: string) => (method === "chat.history" ? { messages: [{ id: "u1", role: "user", content: "问" }] } : Promise.reject(new Error("unknown method"))) };
    await chat.loadHistory(client, "agent:main:main");
    expect(contents()).toEqual(["问"]);
  });
});

describe("what the message view says about the history", () => {
  const failed: HistoryStatus = { phase: "failed", error: "rpc timeout: chat.history" };
  it.each<[HistoryStatus, ClientReach, string]>([
    [{ phase: "empty" }, "halted", "empty"],
    [{ phase: "loaded" }, "waiting", "loaded"],
    [{ phase: "pending" }, "open", "loading"],
    [{ phase: "pending" }, "waiting", "loading"],
    [{ phase: "pending" }, "halted", "offline"],
    [failed, "open", "failed"],
    // Reconnecting: the history loads once the client is open again.
    [failed, "waiting", "loading"],
    [failed, "halted", "offline"],
  ])("%j with the client %s: %s", (status, reach, view) => {
    expect(historyView(status, reach)).toBe(view);
  });
});

describe("messages of the offline queue", () => {
  const historyWith = (...texts: string[]) => scriptedClient({ "chat.history": { messages: texts.map((content, i) => ({ id: `h${i}`, role: "user", content })) }, "chat.message-edits.list": {} });
  const queued = (id: string, message: string, idempotencyKey: string, sessionKey = "agent:main:main") => ({ id, sessionKey, message, idempotencyKey, queuedAt: 1, attempts: 0 });

  it("marks a waiting message until the gateway takes it, then shows it as sent", async () => {
    chat.showWaiting("agent:main:main", [queued("q_1_aaaa", "周报", "key-1"), queued("q_2_bbbb", "周报", "key-2")]);
    expect(contents()).toEqual(["周报 ⏳", "周报 ⏳"]);
    expect(state().messages.map((m) => m.id)).toEqual(["user_local_1_aaaa", "user_local_2_bbbb"]);
    // The history holds an earlier "周报": the waiting copies stay.
    await chat.loadHistory(historyWith("周报"), "agent:main:main");
    expect(contents()).toEqual(["周报", "周报 ⏳", "周报 ⏳"]);
    chat.markDelivered("key-1");
    chat.markDelivered("unknown-key");
    chat.showWaiting("agent:main:main", [queued("q_2_bbbb", "周报", "key-2")]);
    expect(contents()).toEqual(["周报", "周报", "周报 ⏳"]);
    // The next history holds the delivered message: the sent copy folds into it, the waiting one stays.
    await chat.loadHistory(historyWith("周报", "周报"), "agent:main:main");
    expect(contents()).toEqual(["周报", "周报", "周报 ⏳"]);
  });

  it("shows a session's waiting messages again when it is selected again, once each", () => {
    const waiting = [queued("q_1_aaaa", "第一条", "key-1"), queued("q_2_bbbb", "第二条", "key-2")];
    chat.showWaiting("agent:main:main", waiting);
    chat.setSession("agent:main:direct:other");
    chat.showWaiting("agent:main:main", waiting); // the queue of the session left: nothing
    chat.addUserMessage("新会话");
    chat.markDelivered("key-1");
    expect(contents()).toEqual(["新会话"]);
    chat.setSession("agent:main:main");
    chat.showWaiting("agent:main:main", waiting);
    chat.showWaiting("agent:main:main", waiting);
    expect(contents()).toEqual(["第一条 ⏳", "第二条 ⏳"]);
  });

  it("takes a message that left the queue unsent (a dead letter) out of the list", () => {
    chat.showWaiting("agent:main:main", [queued("q_1_aaaa", "第一条", "key-1"), queued("q_2_bbbb", "第二条", "key-2")]);
    chat.showWaiting("agent:main:main", [queued("q_2_bbbb", "第二条", "key-2")]);
    expect(contents()).toEqual(["第二条 ⏳"]);
    // Retried, it waits again.
    chat.showWaiting("agent:main:main", [queued("q_2_bbbb", "第二条", "key-2"), queued("q_1_aaaa", "第一条", "key-1")]);
    expect(contents()).toEqual(["第二条 ⏳", "第一条 ⏳"]);
  });
});
