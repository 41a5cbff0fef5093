// @vitest-environment jsdom
// The message actions against the fake gateway over a real socket: regenerate,
// edits (save only with its fallback, save and resend), restoring a version, and
// feedback, with the toasts the user sees.

import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "../../../../src/features/assistant/chat/model/types";
import { createDialogStore, createMessageActions, type MessageActions } from "../../../../src/features/assistant/chat/actions/message-actions";
import { KEPT_WAITING, outgoingOf } from "../../../../src/features/assistant/queue/outgoing";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import type { FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";
import { ChatHarness, chatState, clientSettled, type ChatProbe } from "./chat-harness";

const fixture = useComponentGateway("chat-actions-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
  vi.spyOn(console, "info").mockImplementation(() => {});
  sessionStorage.clear();
});

const MAIN = "agent:main:main";
const LONG_ERROR = "甲".repeat(60) + "b".repeat(90);

async function openChat(history: Array<Record<string, unknown>>) {
  gateway.state.histories[MAIN] = history.map((record) => ({ ...record }));
  const probe: ChatProbe = {};
  const view = renderInHost(<ChatHarness endpoint={fixture.endpoint()} probe={probe} />, { bridge: fakeBridge() });
  await clientSettled(probe);
  act(() => probe.panel!.getState().setActiveAgent("main"));
  await waitUntil(() => expect(chatState(probe).messages).toHaveLength(history.length));
  const toasts = { success: vi.fn(), error: vi.fn(), info: vi.fn() };
  const dialogs = createDialogStore();
  let run = 0;
  const actions: MessageActions = createMessageActions({
    controller: probe.chat!.controller,
    panel: probe.panel!,
    dialogs,
    client: () => probe.client!,
    toasts,
    outgoing: outgoingOf(probe.chat!.queue),
    newRunId: () => `run-${++run}`,
  });
  return { probe, view, toasts, dialogs, actions, message: (id: string) => chatState(probe).messages.find((m) => m.id === id)! };
}

const refuse = (method: string, text = LONG_ERROR) =>
  gateway.handle(method, () => {
    throw new GatewayError(text);
  });

const EXCHANGE = [
  { id: "u1", role: "user", content: "写三条标题" },
  { id: "a1", role: "assistant", runId: "r1", content: "一、二、三" },
];

describe("regenerate", () => {
  it("sends the user message before the reply again as a new run and keeps the old reply", async () => {
    const { probe, view, actions, message } = await openChat(EXCHANGE);
    await act(() => actions.regenerate(message("a1")));
    expect((await gateway.waitForRequest("chat.send")).params).toEqual({ sessionKey: MAIN, message: "写三条标题", deliver: false, idempotencyKey: "run-1" });
    expect(chatState(probe).messages.map((m) => m.id)).toEqual(["u1", "a1", "m_run-1"]);
    view.unmount();
    await gateway.waitForIdle();
  });

  it.each([
    ["no user message before the reply", [EXCHANGE[1]], null, "找不到对应的用户消息"],
    ["a refused send", EXCHANGE, "chat.send", "重新生成失败: " + LONG_ERROR.slice(0, 100)],
  ])("shows an error toast for %s and leaves no placeholder", async (_case, history, refused, toast) => {
    if (refused) refuse(refused);
    const { probe, view, actions, toasts, message } = await openChat(history);
    await act(() => actions.regenerate(message("a1")));
    expect(toasts.error).toHaveBeenCalledWith(toast);
    expect(chatState(probe).messages.map((m) => m.id)).toEqual(history.map((r) => r.id));
    view.unmount();
    await gateway.waitForIdle();
  });
});

describe("edits", () => {
  it.each([
    ["persist answers", [], ["chat.edit-message-persist"]],
    ["persist refused: falls back to a plain edit", ["chat.edit-message-persist"], ["chat.edit-message-persist", "chat.edit-message"]],
    ["both refused: the local text stays", ["chat.edit-message-persist", "chat.edit-message"], ["chat.edit-message-persist", "chat.edit-message"]],
  ])("saves only the text (%s) and records a version", async (_case, refused, methods) => {
    for (const method of refused) refuse(method);
    const { probe, view, actions, toasts, message } = await openChat(EXCHANGE);
    await act(() => actions.saveEdit(message("u1"), "写五条标题", false));
    expect(message("u1").content).toBe("写五条标题");
    expect(chatState(probe).edits.u1.versions.map((v) => v.content)).toEqual(["写五条标题"]);
    const sent = gateway.requests.filter((r) => r.method.startsWith("chat.edit-message"));
    expect(sent.map((r) => r.method)).toEqual(methods);
    expect(sent[0].params).toEqual({ sessionKey: MAIN, messageId: "u1", newContent: "写五条标题" });
    expect(gateway.requests.some((r) => r.method === "chat.send")).toBe(false);
    expect(toasts.error).not.toHaveBeenCalled();
    view.unmount();
    await gateway.waitForIdle();
  });

  it("saves and resends as a new run without recording a version", async () => {
    const { probe, view, actions, message } = await openChat(EXCHANGE);
    await act(() => actions.saveEdit(message("u1"), "写五条标题", true));
    expect((await gateway.waitForRequest("chat.send")).params).toEqual({ sessionKey: MAIN, message: "写五条标题", deliver: false, idempotencyKey: "run-1" });
    expect(chatState(probe).messages.map((m) => [m.id, m.content])).toEqual([["u1", "写五条标题"], ["a1", "一、二、三"], ["m_run-1", ""]]);
    expect(chatState(probe).edits.u1).toBeUndefined();
    view.unmount();
    await gateway.waitForIdle();
  });

  it("gives the message its old text back when the resend is refused", async () => {
    refuse("chat.send");
    const { probe, view, actions, toasts, message } = await openChat(EXCHANGE);
    await act(() => actions.saveEdit(message("u1"), "写五条标题", true));
    expect(toasts.error).toHaveBeenCalledWith("编辑失败: " + LONG_ERROR.slice(0, 100));
    expect(chatState(probe).messages.map((m) => [m.id, m.content])).toEqual([["u1", "写三条标题"], ["a1", "一、二、三"]]);
    view.unmount();
    await gateway.waitForIdle();
  });

  it("restores an earlier version as a new one, tells the gateway and closes the history", async () => {
    refuse("chat.edit-message-persist");
    const { probe, view, actions, dialogs, message } = await openChat(EXCHANGE);
    await act(() => actions.saveEdit(message("u1"), "第二版", false));
    actions.openHistory("u1");
    await act(() => actions.restoreVersion("u1", "写三条标题"));
    expect(dialogs.getState().historyFor).toBeNull();
    expect(message("u1").content).toBe("写三条标题");
    expect(chatState(probe).edits.u1.versions.map((v) => v.content)).toEqual(["第二版", "写三条标题"]);
    const edits = gateway.requests.filter((r) => r.method === "chat.edit-message");
    expect(edits.at(-1)!.params).toEqual({ sessionKey: MAIN, messageId: "u1", newContent: "写三条标题" });
    view.unmount();
    await gateway.waitForIdle();
  });
});

describe("a message sent again is kept until the gateway answers", () => {
  const QUEUE_KEY = `openclaw:queue:${MAIN}`;
  const stored = () => JSON.parse(localStorage.getItem(QUEUE_KEY) ?? "[]") as Array<{ message: string; idempotencyKey: string }>;
  const sendAgain = {
    regenerate: (actions: MessageActions, message: (id: string) => ChatMessage) => actions.regenerate(message("a1")),
    "edit and resend": (actions: MessageActions, message: (id: string) => ChatMessage) => actions.saveEdit(message("u1"), "写五条标题", true),
  };
  const textOf = { regenerate: "写三条标题", "edit and resend": "写五条标题" };
  beforeEach(() => localStorage.clear());

  it.each(Object.keys(sendAgain) as Array<keyof typeof sendAgain>)("%s: stored with its key before chat.send leaves, not shown waiting while out, gone once answered", async (kind) => {
    gateway.hold("chat.send");
    const { probe, view, actions, message } = await openChat(EXCHANGE);
    const done = act(() => sendAgain[kind](actions, message));
    await gateway.waitForHeld("chat.send");
    expect(stored().map((m) => [m.message, m.idempotencyKey])).toEqual([[textOf[kind], "run-1"]]);
    expect(chatState(probe).messages.some((m) => m.content.endsWith("⏳"))).toBe(false);
    gateway.release("chat.send");
    await done;
    expect(localStorage.getItem(QUEUE_KEY)).toBeNull();
    view.unmount();
    await gateway.waitForIdle();
  });

  it.each(Object.keys(sendAgain) as Array<keyof typeof sendAgain>)("%s: without an answer it waits in the queue, shown waiting, and goes once more with the same key", async (kind) => {
    gateway.hold("chat.send");
    const { probe, view, actions, toasts, message } = await openChat(EXCHANGE);
    const done = act(() => sendAgain[kind](actions, message));
    await gateway.waitForHeld("chat.send");
    const sends = gateway.requests.filter((r) => r.method === "chat.send").length;
    gateway.closeAll(1012, "restart");
    await done;
    expect(toasts.info).toHaveBeenCalledWith(KEPT_WAITING);
    expect(toasts.error).not.toHaveBeenCalled();
    await waitUntil(() => expect(chatState(probe).messages.map((m) => m.content)).toContain(`${textOf[kind]} ⏳`));
    expect(chatState(probe).messages.some((m) => m.id === "m_run-1")).toBe(false);
    // The next connection sends it again with its key, and the stored copy goes.
    gateway.release("chat.send");
    const again = await gateway.waitForRequest("chat.send", sends + 1);
    expect(again.params).toMatchObject({ sessionKey: MAIN, message: textOf[kind], idempotencyKey: "run-1" });
    await waitUntil(() => expect(localStorage.getItem(QUEUE_KEY)).toBeNull());
    view.unmount();
    await gateway.waitForIdle();
  });

  it("a refused one leaves nothing stored; with 50 waiting nothing is stored or sent", async () => {
    refuse("chat.send");
    const { view, actions, toasts, message } = await openChat(EXCHANGE);
    await act(() => actions.regenerate(message("a1")));
    expect(localStorage.getItem(QUEUE_KEY)).toBeNull();
    const full = Array.from({ length: 50 }, (_, i) => ({ id: `q_${i}`, sessionKey: MAIN, message: `等 ${i}`, idempotencyKey: `k-${i}`, queuedAt: 1, attempts: 4, lastErrorAt: Date.now() + 60_000 }));
    localStorage.setItem(QUEUE_KEY, JSON.stringify(full));
    const sends = gateway.requests.filter((r) => r.method === "chat.send").length;
    await act(() => actions.saveEdit(message("u1"), "写五条标题", true));
    expect(toasts.error).toHaveBeenLastCalledWith("编辑失败: 离线队列已满（50 条）");
    expect(message("u1").content).toBe("写三条标题");
    expect(stored()).toHaveLength(50);
    expect(gateway.requests.filter((r) => r.method === "chat.send")).toHaveLength(sends);
    view.unmount();
    await gateway.waitForIdle();
  });
});

describe("feedback", () => {
  it.each([
    ["up", () => (a: MessageActions) => a.rateUp("r1"), { rating: "up" }, "感谢反馈 👍"],
    ["down with categories and a comment", () => (a: MessageActions) => a.rateDown("r1", ["inaccurate", "too-long"], "  数字不对  "), { rating: "down", categories: ["inaccurate", "too-long"], comment: "数字不对" }, "已记录反馈"],
    ["down with nothing chosen", () => (a: MessageActions) => a.rateDown("r1", [], "   "), { rating: "down" }, "已记录反馈"],
  ])("sends %s and thanks the user", async (_case, rate, sent, toast) => {
    const { view, actions, toasts, dialogs } = await openChat(EXCHANGE);
    if (sent.rating === "down") actions.openFeedback("r1");
    await act(() => rate()(actions));
    expect(gateway.state.feedback).toEqual([{ sessionKey: MAIN, runId: "r1", ...sent }]);
    expect(toasts.success).toHaveBeenCalledWith(toast);
    expect(dialogs.getState().feedbackFor).toBeNull();
    view.unmount();
    await gateway.waitForIdle();
  });

  it("shows the refusal", async () => {
    refuse("chat.feedback");
    const { view, actions, toasts } = await openChat(EXCHANGE);
    await act(() => actions.rateUp("r1"));
    expect(toasts.error).toHaveBeenCalledWith("反馈提交失败: " + LONG_ERROR.slice(0, 100));
    expect(toasts.success).not.toHaveBeenCalled();
    view.unmount();
    await gateway.waitForIdle();
  });
});
