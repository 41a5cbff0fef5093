// @vitest-environment jsdom
// The message view as the user meets it, fed by the fake gateway: bubbles, the
// reply body, the thinking block, tool cards, the states without messages, and the
// dialogs behind the action row.

import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ChatDialogs } from "../../../../src/features/assistant/chat/render/dialogs/ChatDialogs";
import { MessageView } from "../../../../src/features/assistant/chat/render/MessageView";
import { onAssistantEvent } from "../../../../src/features/assistant/window-events";
import { playEvents, replyEvents } from "../../../fakes/gateway/chat-streams.mjs";
import type { FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";
import { ChatHarness, chatState, type ChatProbe } from "./chat-harness";

// jsdom lays nothing out and has no element scrolling; the plain list scrolls to its end.
Element.prototype.scrollTo ??= function scrollTo() {};

const fixture = useComponentGateway("chat-view-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
  sessionStorage.clear();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

const MAIN = "agent:main:main";

async function openView(history: Array<Record<string, unknown>>, { waitForHistory = true } = {}) {
  gateway.state.histories[MAIN] = history.map((r) => ({ ...r }));
  const probe: ChatProbe = {};
  const view = renderInHost(
    <ChatHarness endpoint={fixture.endpoint()} probe={probe}>
      <MessageView />
      <ChatDialogs />
    </ChatHarness>,
    { bridge: fakeBridge() },
  );
  act(() => probe.panel!.getState().setActiveAgent("main"));
  if (waitForHistory) {
    await gateway.waitForRequest("chat.history");
    await waitUntil(() => expect([chatState(probe).loading, chatState(probe).messages.length]).toEqual([false, history.length]));
  }
  return {
    probe,
    async close() {
      view.unmount();
      await gateway.waitForIdle();
    },
  };
}

describe("bubbles and reply body", () => {
  it("renders the user's text as text and the reply as sanitised markdown", async () => {
    const view = await openView([
      { id: "u1", role: "user", content: "<b>不是粗体</b> 春季" },
      {
        id: "a1",
        role: "assistant",
        runId: "r1",
        content: "## 春季上新\n\n[链接](https://example.com) <img src=x onerror=\"window.__pwned=1\"> [坏链接](javascript:alert(1))\n\n| a | b |\n|---|---|\n| 1 | 2 |",
      },
    ]);
    const user = screen.getByTestId("message-user");
    expect(user.textContent).toContain("<b>不是粗体</b> 春季");
    expect(user.querySelector("b")).toBeNull();

    const reply = await screen.findByRole("heading", { name: "春季上新" });
    const body = reply.closest('[data-testid="markdown"]') as HTMLElement;
    expect(within(body).getByRole("link", { name: "链接" }).getAttribute("rel")).toBe("noopener noreferrer");
    expect(within(body).getByText("坏链接").getAttribute("href") ?? "").not.toMatch(/javascript/i);
    expect(body.querySelector("img")).toBeNull();
    expect(body.querySelector("table")?.parentElement?.className).toContain("overflow-x-auto");
    await view.close();
  });

  it("marks the search text in a reply's paragraphs and only the first hit of a user message", async () => {
    const view = await openView([
      { id: "u1", role: "user", content: "茶 and 茶" },
      { id: "a1", role: "assistant", content: "好茶配好茶 `茶`" },
    ]);
    act(() => {
      view.probe.panel!.getState().setSearchOpen(true);
      view.probe.panel!.getState().setSearchTerm("茶");
    });
    await waitUntil(() => expect(screen.getByTestId("message-assistant").querySelectorAll("p mark")).toHaveLength(2));
    expect(screen.getByTestId("message-assistant").querySelector("code mark")).toBeNull();
    expect(screen.getByTestId("message-user").querySelectorAll("mark")).toHaveLength(1);

    act(() => view.probe.panel!.getState().setSearchTerm("咖啡"));
    expect(screen.getByTestId("search-no-result").textContent).toBe('搜索 "咖啡" 无结果');
    await view.close();
  });

  it("folds the thinking, keeps its open state per message, and shows a think-only reply with an empty body", async () => {
    const history = [{ id: "a1", role: "assistant", content: "<think> 先查订单 </think>" }];
    let view = await openView(history);
    const toggle = screen.getByRole("button", { name: /Thought process/ });
    expect(toggle.textContent).toContain("展开");
    expect(screen.queryByTestId("thinking-text")).toBeNull();
    expect(screen.queryByTestId("markdown")).toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByTestId("thinking-text").textContent).toBe("先查订单");
    expect(sessionStorage.getItem("openclaw:thinking-expanded:a1")).toBe("1");
    await view.close();

    view = await openView(history);
    expect(screen.getByTestId("thinking-text").textContent).toBe("先查订单");
    await view.close();
  });

  it("shows the waiting pill without actions, then the streamed reply with its badge and actions", async () => {
    const view = await openView([{ id: "u1", role: "user", content: "问" }]);
    act(() => view.probe.chat!.ops.startPlaceholder("run-1"));
    expect(screen.getByRole("status", { name: "thinking" })).toBeTruthy();
    expect(screen.queryAllByTestId("action-row")).toHaveLength(1);

    const events = replyEvents({ sessionKey: MAIN, runId: "run-1", text: "答案", deltas: 2, lifecycle: false });
    await playEvents(gateway, events.slice(0, 1)).done;
    await screen.findByText("正在生成…");
    expect(within(screen.getByTestId("message-assistant")).queryByTestId("action-row")).toBeNull();
    await playEvents(gateway, events.slice(1)).done;
    await waitUntil(() => expect(screen.queryByText("正在生成…")).toBeNull());
    const row = within(screen.getByTestId("message-assistant")).getByTestId("action-row");
    expect(within(row).getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["复制", "重新生成", "有帮助", "不好", "pin"]);
    await view.close();
  });
});

describe("tool cards", () => {
  it("opens a card with its arguments and a long result cut at 1,200 characters", async () => {
    const view = await openView([]);
    act(() => view.probe.panel!.getState().setShowToolCalls(true));
    const long = "x".repeat(1_201);
    const events = replyEvents({
      sessionKey: MAIN,
      runId: "r1",
      lifecycle: false,
      tools: [
        { id: "t1", name: "web.fetch", args: { url: "https://shop.example/spring" }, result: long },
        { id: "t2", name: "orders.query", args: { query: "近7天" }, result: '{"total":2,"items":[{"sku":"A"}]}' },
      ],
    });
    await playEvents(gateway, events).done;
    const chips = await screen.findAllByTestId("tool-chip");
    await waitUntil(() => expect(screen.getAllByTestId("tool-card").map((c) => c.dataset.status)).toEqual(["success", "success"]));
    expect(chips[0].getAttribute("title")).toBe("web.fetch(https://shop.example/spring)");
    expect(screen.getAllByTestId("tool-row")).toHaveLength(1);

    fireEvent.click(chips[0]);
    const card = screen.getAllByTestId("tool-card")[0];
    expect(within(card).getByTestId("tool-result-text").textContent).toBe(`${"x".repeat(1_200)}\n... [还有 1 字符,点 "原始输出" 展开]`);
    fireEvent.click(within(card).getByRole("button", { name: "原始输出" }));
    expect(within(card).getByTestId("tool-result-text").textContent).toBe(long);

    fireEvent.click(screen.getAllByTestId("tool-chip")[1]);
    const second = screen.getAllByTestId("tool-card")[1];
    expect(within(second).getByTestId("json-tree")).toBeTruthy();
    fireEvent.click(within(second).getByRole("button", { name: "原文" }));
    expect(within(second).getByTestId("tool-result-text").textContent).toBe('{"total":2,"items":[{"sku":"A"}]}');
    await view.close();
  });
});

describe("tool cards as a run goes on", () => {
  it("keeps an open card open and in its place while the reply streams and more tools arrive, and marks a running one cut when the connection drops", async () => {
    const view = await openView([{ id: "u1", role: "user", content: "查一下" }]);
    act(() => view.probe.panel!.getState().setShowToolCalls(true));
    const tool = (phase: string, id: string, data: Record<string, unknown> = {}) => ({
      event: "agent",
      payload: { runId: "r1", seq: 1, stream: "tool", sessionKey: MAIN, ts: 1, data: { phase, toolCallId: id, name: id === "t1" ? "web.fetch" : "orders.query", ...data } },
    });
    await playEvents(gateway, [tool("start", "t1", { args: { url: "https://shop.example" } }), tool("result", "t1", { result: "页面" })]).done;
    await waitUntil(() => expect(screen.getAllByTestId("tool-card").map((c) => c.dataset.status)).toEqual(["success"]));
    fireEvent.click(screen.getByTestId("tool-chip"));
    const opened = screen.getByTestId("tool-card");
    expect(within(opened).getByTestId("tool-args")).toBeTruthy();

    // The reply begins (a message before the cards), a second tool starts, the first sends its result again.
    const reply = replyEvents({ sessionKey: MAIN, runId: "r1", text: "正在整理", deltas: 1, lifecycle: false }).slice(0, 1);
    await playEvents(gateway, [...reply, tool("start", "t2", { args: { query: "近7天" } }), tool("result", "t1", { result: "页面二" })]).done;
    await waitUntil(() => expect(screen.getAllByTestId("tool-card").map((c) => c.dataset.status)).toEqual(["success", "running"]));
    // The same element, still open, still first.
    expect(screen.getAllByTestId("tool-card")[0]).toBe(opened);
    expect(within(opened).getByTestId("tool-args")).toBeTruthy();

    gateway.closeAll(1012, "restart");
    await waitUntil(() => expect(screen.getAllByTestId("tool-card").map((c) => c.dataset.status)).toEqual(["success", "cut"]));
    const cut = screen.getAllByTestId("tool-card")[1];
    expect(within(cut).getByTestId("tool-cut").textContent).toBe("已中断");
    expect(within(cut).getByTestId("tool-chip").getAttribute("title")).toBe("orders.query(近7天) · 连接中断，结果不完整");
    fireEvent.click(within(cut).getByTestId("tool-chip"));
    expect(within(screen.getAllByTestId("tool-card")[1]).getByTestId("tool-cut-line").textContent).toBe("连接中断，结果不完整");
    expect(screen.getByTestId("reply-cut")).toBeTruthy();
    await view.close();
  });
});

describe("without messages", () => {
  it("shows the skeleton while the history loads, then the empty state whose suggestions fill the input", async () => {
    gateway.hold("chat.history");
    const view = await openView([], { waitForHistory: false });
    await gateway.waitForHeld("chat.history");
    await waitUntil(() => expect(screen.getByTestId("chat-skeleton")).toBeTruthy());
    gateway.release("chat.history");
    const suggestion = await screen.findByRole("button", { name: "Check system health" });
    const filled: string[] = [];
    const off = onAssistantEvent("openclaw:fill-input", (detail) => filled.push(detail.text ?? ""));
    fireEvent.click(suggestion);
    off();
    expect(filled).toEqual(["Check system health"]);
    expect(screen.getByText("Ready to chat")).toBeTruthy();
    await view.close();
  });
});

describe("dialogs", () => {
  it("rates a reply down with categories and a comment", async () => {
    const view = await openView([{ id: "a1", role: "assistant", runId: "r1", content: "答" }]);
    fireEvent.click(screen.getByTestId("action-down"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("反馈这条回复哪里不好?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "不准确" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "太啰嗦" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "太啰嗦" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "补充说明(可选)" }), { target: { value: " 价格错了 " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "提交反馈" }));
    await waitUntil(() => expect(gateway.state.feedback).toEqual([{ sessionKey: MAIN, runId: "r1", rating: "down", categories: ["inaccurate"], comment: "价格错了" }]));
    await view.close();
  });

  it("edits a user message (save only) and shows its versions", async () => {
    const view = await openView([{ id: "u1", role: "user", content: "旧问题" }]);
    fireEvent.click(screen.getByTestId("action-edit"));
    const field = screen.getByRole("textbox", { name: "编辑消息" });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "仅保存" }));
    expect(screen.getByTestId("edit-box")).toBeTruthy();
    fireEvent.change(field, { target: { value: "新问题" } });
    fireEvent.click(screen.getByRole("button", { name: "仅保存" }));
    await gateway.waitForRequest("chat.edit-message-persist");
    expect(screen.getByTestId("message-user").textContent).toContain("新问题");

    fireEvent.click(await screen.findByTestId("action-history"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("编辑历史 (1 个版本)")).toBeTruthy();
    expect(within(dialog).getByText("· 当前")).toBeTruthy();
    await view.close();
  });
});
