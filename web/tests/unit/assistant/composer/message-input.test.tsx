// @vitest-environment jsdom
// The composer inside the real panel against the fake gateway: keyboard, lists,
// drafts, attachments, quota, the offline queue and the first title.

import { act, fireEvent, screen, within } from "@testing-library/react";
import toast, { Toaster } from "react-hot-toast";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FAILED_REASON } from "../../../../src/features/assistant/composer/attachments";
import { NOT_SENT_TEXT, UNSENT_ATTACHMENTS_KEY } from "../../../../src/features/assistant/composer/unsent-attachments";
import { OpenclawPanel } from "../../../../src/features/assistant/panel/OpenclawPanel";
import { onAssistantEvent, emitAssistantEvent } from "../../../../src/features/assistant/window-events";
import { GatewayError, type FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const fixture = useComponentGateway("composer-token");
let gateway: FakeGateway;
// jsdom has no media queries; the toaster asks for reduced motion.
window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as never;
// Nor does it scroll; the message view keeps its end in sight.
Element.prototype.scrollTo ??= function scrollTo() {};
afterEach(() => toast.remove());
beforeEach(() => {
  gateway = fixture.gateway();
  localStorage.clear();
  localStorage.setItem("openclaw:active-agent", "main");
});

async function openComposer() {
  const view = renderInHost(
    <>
      <OpenclawPanel endpoint={fixture.endpoint()} />
      <Toaster />
    </>,
    { bridge: fakeBridge() },
  );
  await screen.findByText("已连接");
  const input = (await screen.findByTestId("composer-input")) as HTMLTextAreaElement;
  await waitUntil(() => expect(localStorage.getItem("openclaw:active-agent")).toBe("main"));
  return {
    input,
    type(text: string) {
      fireEvent.change(input, { target: { value: text, selectionStart: text.length } });
    },
    key(key: string, init: Record<string, unknown> = {}) {
      fireEvent.keyDown(input, { key, ...init });
    },
    async close() {
      view.unmount();
      await gateway.waitForIdle();
    },
  };
}

const sends = () => gateway.requests.filter((r) => r.method === "chat.send");

describe("sending", () => {
  it("sends on Enter and Ctrl+Enter, not on Shift+Enter or during IME composition, and gives the session its first title", async () => {
    const titles: unknown[] = [];
    const off = onAssistantEvent("openclaw:conversation-title-hint", (d) => titles.push(d));
    const c = await openComposer();
    c.type("# 春季上新计划\n细节");
    c.key("Enter", { shiftKey: true });
    c.key("Enter", { isComposing: true });
    c.key("Enter", { keyCode: 229 });
    expect(sends()).toEqual([]);
    c.key("Enter");
    const first = await gateway.waitForRequest("chat.send", 1);
    expect(first.params).toEqual({ sessionKey: "agent:main:main", message: "# 春季上新计划\n细节", deliver: false, idempotencyKey: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    await waitUntil(() => expect(titles).toEqual([{ sessionKey: "agent:main:main", title: "春季上新计划" }]));
    await gateway.waitForRequest("sessions.patch", 1);
    expect(gateway.state.sessions[0].label).toBe("春季上新计划");
    expect(JSON.parse(localStorage.getItem("openclaw:session-titles")!)).toEqual({ "agent:main:main": "春季上新计划" });
    await waitUntil(() => expect(c.input.value).toBe(""));
    c.type("second");
    c.key("Enter", { ctrlKey: true, shiftKey: true });
    await gateway.waitForRequest("chat.send", 2);
    await waitUntil(() => expect(c.input.disabled).toBe(false));
    expect(titles).toHaveLength(1);
    off();
    await c.close();
  });

  it("restores the text and shows the error when the gateway refuses", async () => {
    gateway.state.failSends = 1;
    const c = await openComposer();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    c.type("will fail");
    c.key("Enter");
    await screen.findByText("发送失败: gateway busy");
    await waitUntil(() => expect(c.input.value).toBe("will fail"));
    await c.close();
  });

  it("shows the agent-gone toast for an unknown agent", async () => {
    gateway.state.unknownAgents = ["main"];
    const c = await openComposer();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    c.type("hello");
    c.key("Enter");
    await screen.findByText("当前会话引用的 Agent 已不可用,已自动清理 — 请重新发送以新建会话。");
    await c.close();
  });
});

describe("lists and history", () => {
  it("picks a mention with Enter without sending, moving the highlight cyclically", async () => {
    const c = await openComposer();
    c.type("请 @");
    const list = await screen.findByTestId("mention-list");
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual([
      expect.stringContaining("@main"),
      expect.stringContaining("@writer"),
      expect.stringContaining("@product-copy"),
      expect.stringContaining("@seo-audit"),
      expect.stringContaining("@order-digest"),
    ]);
    c.key("ArrowUp");
    c.key("ArrowDown");
    c.key("ArrowDown");
    c.key("Enter");
    await waitUntil(() => expect(c.input.value).toBe("请 @writer "));
    expect(screen.queryByTestId("mention-list")).toBeNull();
    expect(sends()).toEqual([]);
    await c.close();
  });

  it("completes the first slash command with Tab and lists the gateway's commands", async () => {
    const c = await openComposer();
    await gateway.waitForRequest("commands.list", 1);
    expect(gateway.requests.find((r) => r.method === "commands.list")!.params).toEqual({ agentId: "main", includeArgs: true, scope: "text" });
    c.type("/we");
    await screen.findByText("/weather");
    c.type("/thi");
    expect(within(screen.getByTestId("slash-list")).getAllByRole("option")).toHaveLength(4);
    c.key("Tab");
    expect(c.input.value).toBe("/think ");
    await c.close();
  });

  it("browses the input history with the arrows and keeps a draft per session", async () => {
    localStorage.setItem("openclaw:input-history:agent:main:main", JSON.stringify(["newest", "older"]));
    const c = await openComposer();
    c.key("ArrowUp");
    expect(c.input.value).toBe("newest");
    c.key("ArrowUp");
    expect(c.input.value).toBe("older");
    c.key("ArrowDown");
    c.key("ArrowDown");
    expect(c.input.value).toBe("");
    c.type("draft text");
    expect(localStorage.getItem("openclaw:draft:agent:main:main")).toBe("draft text");
    c.type("");
    expect(localStorage.getItem("openclaw:draft:agent:main:main")).toBeNull();
    act(() => emitAssistantEvent("openclaw:fill-input", { text: "/skill seo-audit " }));
    expect(c.input.value).toBe("/skill seo-audit ");
    await c.close();
  });
});

describe("what the gateway sent, in the composer's lists and notes", () => {
  const LONG = "长".repeat(200_000);

  it("lists the gateway's commands a page at a time and cuts their names, usages and descriptions on their lines", async () => {
    gateway.state.agentCommands = { "*": [{ name: `big${LONG}`, description: LONG, args: LONG }, ...Array.from({ length: 450 }, (_, i) => ({ name: `bulk${i}`, description: `第 ${i} 条` }))] };
    const c = await openComposer();
    await gateway.waitForRequest("commands.list", 1);
    c.type("/b");
    const list = await screen.findByTestId("slash-list");
    await waitUntil(() => expect(within(list).getAllByRole("option")).toHaveLength(200));
    expect(within(list).getByTestId("show-more-count").textContent).toBe("还有 251 项未显示");
    const big = within(list).getAllByRole("option")[0];
    expect(big.textContent!.length).toBeLessThan(1_500);
    expect(big.textContent).toContain("big长");
    fireEvent.click(within(list).getByTestId("show-more-button"));
    await waitUntil(() => expect(within(screen.getByTestId("slash-list")).getAllByRole("option")).toHaveLength(400));
    await c.close();
  });

  it("cuts an agent's long name, id and description in the mention list, and a long upload refusal under its file", async () => {
    gateway.state.agents.push({ id: `long-${"x".repeat(200_000)}`, name: LONG, description: LONG });
    gateway.handle("attachments.upload", () => {
      throw new GatewayError(LONG);
    });
    const c = await openComposer();
    await waitUntil(() => expect(screen.queryByText("已连接")).toBeTruthy());
    c.type("@long");
    const list = await screen.findByTestId("mention-list");
    const [option] = within(list).getAllByRole("option");
    expect(option.textContent).toContain("@long-xxx");
    expect(option.textContent!.length).toBeLessThan(1_500);
    c.type("");
    fireEvent.change(screen.getByTestId("attachment-picker"), { target: { files: [new File(["hi"], "note.txt", { type: "text/plain" })] } });
    const error = await screen.findByTestId("attachment-error");
    expect(error.textContent!.startsWith("上传失败：长")).toBe(true);
    expect(error.textContent!.length).toBeLessThanOrEqual(1_001);
    expect(error.getAttribute("title")).toBe(error.textContent);
    await c.close();
  });
});

describe("attachments and quota", () => {
  it("uploads accepted files, fails refused ones with their text, and sends the tokens", async () => {
    const c = await openComposer();
    const picker = screen.getByTestId("attachment-picker") as HTMLInputElement;
    const files = [
      new File(["hello"], "note.txt", { type: "text/plain" }),
      new File(["PK"], "bundle.zip", { type: "application/zip" }),
      new File(["x"], "no-token.txt", { type: "text/plain" }),
    ];
    fireEvent.change(picker, { target: { files } });
    await waitUntil(() => expect(screen.getAllByTestId("attachment").map((a) => a.dataset.status)).toEqual(["uploaded", "failed", "failed"]));
    expect(screen.getByText("不支持的 MIME: application/zip")).toBeTruthy();
    expect(screen.getByText("server 未返回 token")).toBeTruthy();
    expect(gateway.state.uploads[0]).toEqual({ filename: "note.txt", mime: "text/plain", size: 5, bytes: 5 });
    // A failed item holds the message back with the reason; a refused type has only 移除, a failed upload also 重试.
    const chips = screen.getAllByTestId("attachment");
    expect(chips.map((chip) => within(chip).queryAllByRole("button").map((b) => b.textContent))).toEqual([[""], ["移除"], ["重试", "移除"]]);
    c.type("with file");
    c.key("Enter");
    await screen.findByText(FAILED_REASON);
    expect(c.input.value).toBe("with file");
    expect(sends()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "移除 bundle.zip" }));
    fireEvent.click(screen.getByRole("button", { name: "移除 no-token.txt" }));
    await waitUntil(() => expect(screen.getAllByTestId("attachment")).toHaveLength(1));
    c.key("Enter");
    const sent = await gateway.waitForRequest("chat.send", 1);
    expect(sent.params.attachments).toEqual(["att-token-1"]);
    await waitUntil(() => expect(screen.queryByTestId("attachments")).toBeNull());
    await c.close();
  });

  it("says after the page is opened again which files were not sent, keeps the text, and holds the send until they are removed", async () => {
    const first = await openComposer();
    fireEvent.change(screen.getByTestId("attachment-picker"), {
      target: { files: [new File(["hello"], "报价单.txt", { type: "text/plain" }), new File(["PK"], "bundle.zip", { type: "application/zip" })] },
    });
    await waitUntil(() => expect(screen.getAllByTestId("attachment").map((a) => a.dataset.status)).toEqual(["uploaded", "failed"]));
    first.type("请看附件");
    // The page ends before the send.
    await first.close();

    const c = await openComposer();
    expect(c.input.value).toBe("请看附件");
    const chips = screen.getAllByTestId("attachment");
    expect(chips.map((chip) => [chip.dataset.status, within(chip).getByTestId("attachment-error").textContent])).toEqual([
      ["failed", NOT_SENT_TEXT],
      ["failed", NOT_SENT_TEXT],
    ]);
    expect(within(chips[0]).getByText("报价单.txt")).toBeTruthy();
    expect(within(chips[0]).queryByRole("button", { name: "重试 报价单.txt" })).toBeNull();
    c.key("Enter");
    await screen.findByText(FAILED_REASON);
    expect(sends()).toEqual([]);
    expect(c.input.value).toBe("请看附件");
    fireEvent.click(screen.getByRole("button", { name: "移除 报价单.txt" }));
    fireEvent.click(screen.getByRole("button", { name: "移除 bundle.zip" }));
    await waitUntil(() => expect(screen.queryByTestId("attachments")).toBeNull());
    expect(localStorage.getItem(UNSENT_ATTACHMENTS_KEY)).toBeNull();
    c.key("Enter");
    expect((await gateway.waitForRequest("chat.send", 1)).params).toMatchObject({ message: "请看附件" });
    expect((await gateway.waitForRequest("chat.send", 1)).params.attachments).toBeUndefined();
    await c.close();
  });

  it("shows the red line for a critical personal share", async () => {
    gateway.state.quota = { perUserDailyUsed: 96, perUserDailyLimit: 100, dailyTokenUsed: 50, dailyTokenLimit: 100, resetAt: new Date(Date.now() + 3_600_000 * 3).toISOString() };
    const c = await openComposer();
    const line = await screen.findByTestId("quota-line");
    expect(line.dataset.level).toBe("critical");
    expect(line.textContent).toMatch(/^今日 LLM 用量已达 96%\(个人配额\) · (2h 59m|3h 0m) 后重置$/);
    await c.close();
  });
});

describe("offline", () => {
  it("queues while the gateway is gone, shows the badge, and sends once it is back", async () => {
    const c = await openComposer();
    gateway.suspend();
    await screen.findByText("重连中");
    c.type("离线一");
    c.key("Enter");
    await screen.findByText("离线队列 1");
    expect(c.input.value).toBe("");
    const [queued] = JSON.parse(localStorage.getItem("openclaw:queue:agent:main:main")!);
    gateway.resume();
    const sent = await gateway.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ message: "离线一", idempotencyKey: queued.idempotencyKey });
    await waitUntil(() => expect(screen.queryByText("离线队列 1")).toBeNull());
    await c.close();
  });

  it("lists dead letters with retry and discard", async () => {
    const letter = (n: number) => ({ id: `q_${n}`, sessionKey: "agent:main:main", message: `失败 ${n}`, idempotencyKey: `k-${n}`, queuedAt: 1, attempts: 5, lastErrorAt: 2, lastErrorMessage: "gateway busy" });
    localStorage.setItem("openclaw:dead-letter:agent:main:main", JSON.stringify([1, 2, 3, 4, 5].map(letter)));
    const c = await openComposer();
    const box = await screen.findByTestId("dead-letters");
    expect(within(box).getByText("5 条消息发送失败(已重试 5 次)")).toBeTruthy();
    expect(within(box).getAllByTestId("dead-letter")).toHaveLength(3);
    expect(within(box).getByText("…还有 2 条")).toBeTruthy();
    expect(within(box).getByText("失败 1").getAttribute("title")).toBe("gateway busy");
    fireEvent.click(within(box).getAllByRole("button", { name: "重试" })[0]);
    const sent = await gateway.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ message: "失败 1", idempotencyKey: "k-1" });
    await screen.findByText("4 条消息发送失败(已重试 5 次)");
    fireEvent.click(within(screen.getByTestId("dead-letters")).getAllByRole("button", { name: "丢弃" })[0]);
    await screen.findByText("3 条消息发送失败(已重试 5 次)");
    fireEvent.click(screen.getByRole("button", { name: "清空" }));
    await waitUntil(() => expect(screen.queryByTestId("dead-letters")).toBeNull());
    await c.close();
  });
});
