// @vitest-environment jsdom
// The chat's state against the fake gateway over a real socket: default session,
// history loads and their merge with live replies, and the operations.

import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { playEvents, replyEvents } from "../../../fakes/gateway/chat-streams.mjs";
import type { FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";
import { ChatHarness, chatState, clientSettled, type ChatProbe } from "./chat-harness";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const fixture = useComponentGateway("chat-state-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

const MAIN = "agent:main:main";

async function openChat(history: Array<Record<string, unknown>> = []) {
  gateway.state.histories[MAIN] = history;
  const probe: ChatProbe = {};
  const view = renderInHost(<ChatHarness endpoint={fixture.endpoint()} probe={probe} />, { bridge: fakeBridge() });
  await clientSettled(probe);
  act(() => probe.panel!.getState().setActiveAgent("main"));
  await waitUntil(() => expect(probe.panel!.getState().activeConversation?.sessionKey).toBe(MAIN));
  return { probe, view };
}

async function close(view: { unmount(): void }) {
  view.unmount();
  await gateway.waitForIdle();
}

describe("history", () => {
  it("selects the agent's main session once open and loads its history with the gateway's edits", async () => {
    gateway.state.messageEdits[MAIN] = [{ messageId: "u1", content: "改过的问题" }, { messageId: "a1", content: "" }];
    const { probe, view } = await openChat([
      { id: "u1", role: "user", content: "原来的问题" },
      { id: "a1", role: "assistant", content: [{ type: "text", text: "回答" }] },
    ]);
    await waitUntil(() => expect(chatState(probe).messages.map((m) => m.content)).toEqual(["改过的问题", "回答"]));
    expect((await gateway.waitForRequest("chat.history")).params).toEqual({ sessionKey: MAIN, limit: 200 });
    expect(chatState(probe).edits.u1.versions.map((v) => v.content)).toEqual(["改过的问题"]);
    expect(chatState(probe).loading).toBe(false);
    await close(view);
  });

  it("keeps a live reply that a reload dropped: its next delta brings it back", async () => {
    const { probe, view } = await openChat([{ id: "u1", role: "user", content: "问" }]);
    await waitUntil(() => expect(chatState(probe).messages).toHaveLength(1));
    const events = replyEvents({ sessionKey: MAIN, runId: "run-1", text: "一二三四五六", deltas: 3, lifecycle: false });
    await playEvents(gateway, events.slice(0, 1)).done;
    await waitUntil(() => expect(chatState(probe).messages.map((m) => m.id)).toEqual(["u1", "m_run-1"]));

    // A reload (here: the user configuration changes the client object) replaces the list with the history.
    gateway.hold("chat.history");
    act(() => void probe.client!.refreshUserConfig());
    await gateway.waitForHeld("chat.history");
    gateway.release("chat.history");
    await waitUntil(() => expect(chatState(probe).messages.map((m) => m.id)).toEqual(["u1"]));
    await playEvents(gateway, events.slice(1)).done;
    await waitUntil(() => expect(chatState(probe).messages.map((m) => [m.id, m.content, m.streaming])).toEqual([["u1", "问", undefined], ["m_run-1", "一二三四五六", false]]));
    await close(view);
  });

  it("ignores a history reply that arrives after the session changed", async () => {
    gateway.state.histories["agent:writer:main"] = [{ id: "w1", role: "user", content: "写手会话" }];
    gateway.hold("chat.history");
    const { probe, view } = await openChat([{ id: "u1", role: "user", content: "主会话" }]);
    await gateway.waitForHeld("chat.history");
    act(() => probe.panel!.getState().setActiveAgent("writer"));
    await waitUntil(() => expect(probe.panel!.getState().activeConversation?.sessionKey).toBe("agent:writer:main"));
    await gateway.waitForHeld("chat.history", 2);
    gateway.release("chat.history", 0);
    gateway.release("chat.history");
    await waitUntil(() => expect(chatState(probe).messages.map((m) => m.id)).toEqual(["w1"]));
    expect(chatState(probe).loading).toBe(false);
    await close(view);
  });
});

describe("a reply the connection drops under", () => {
  it("is marked cut at once, stays so through the history load of the next connection, and goes on with its run's next delta", async () => {
    const { probe, view } = await openChat([{ id: "u1", role: "user", content: "问" }]);
    await waitUntil(() => expect(chatState(probe).messages).toHaveLength(1));
    const events = replyEvents({ sessionKey: MAIN, runId: "run-1", text: "一二三四五六", deltas: 3, lifecycle: false });
    await playEvents(gateway, events.slice(0, 1)).done;
    await waitUntil(() => expect(probe.chat!.ops.isStreaming()).toBe(true));
    const loads = gateway.requests.filter((r) => r.method === "chat.history").length;

    gateway.closeAll(1012, "restart");
    await waitUntil(() => expect(chatState(probe).messages.map((m) => [m.id, m.streaming, m.cut])).toEqual([["u1", undefined, undefined], ["m_run-1", false, true]]));
    expect(probe.chat!.ops.isStreaming()).toBe(false);
    // The next connection loads the history, which does not hold the reply yet: the mark stays.
    await gateway.waitForRequest("chat.history", loads + 1);
    await waitUntil(() => expect(probe.client!.status).toBe("open"));
    await waitUntil(() => expect(chatState(probe).loading).toBe(false));
    expect(chatState(probe).messages.map((m) => [m.id, m.cut])).toEqual([["u1", undefined], ["m_run-1", true]]);

    await playEvents(gateway, events.slice(1)).done;
    await waitUntil(() => expect(chatState(probe).messages.map((m) => [m.id, m.content, m.streaming, m.cut])).toEqual([["u1", "问", undefined, undefined], ["m_run-1", "一二三四五六", false, undefined]]));
    await close(view);
  });
});

describe("operations", () => {
  it("adds and rolls back messages and placeholders, aborts the selected session, and logs a failed abort", async () => {
    const { probe, view } = await openChat();
    await waitUntil(() => expect(chatState(probe).loading).toBe(false));
    const ops = probe.chat!.ops;
    let id = "";
    act(() => {
      id = ops.addUserMessage("你好");
      ops.startPlaceholder("run-9");
    });
    expect(ops.isStreaming()).toBe(true);
    expect(chatState(probe).messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    act(() => {
      ops.rollbackPlaceholder("run-9");
      ops.rollbackUserMessage(id);
      ops.appendNotice("**Status**");
    });
    expect(chatState(probe).messages.map((m) => [m.role, m.content])).toEqual([["system", "**Status**"]]);

    await act(() => ops.abort());
    expect((await gateway.waitForRequest("chat.abort")).params).toEqual({ sessionKey: MAIN });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    gateway.handle("chat.abort", () => {
      throw new Error("no active run");
    });
    await act(() => ops.abort());
    expect(warn).toHaveBeenCalledWith("chat.abort failed (可能本就没在跑):", expect.any(Error));
    await close(view);
  });

  it("keeps a message added right after selecting another session", async () => {
    const { probe, view } = await openChat([{ id: "u1", role: "user", content: "旧" }]);
    await waitUntil(() => expect(chatState(probe).messages).toHaveLength(1));
    const ops = probe.chat!.ops;
    act(() => {
      ops.selectSession("agent:main:direct:new");
      ops.addUserMessage("新会话的第一句");
    });
    expect(ops.sessionKey()).toBe("agent:main:direct:new");
    expect(chatState(probe).messages.map((m) => m.content)).toEqual(["新会话的第一句"]);
    await close(view);
  });
});
