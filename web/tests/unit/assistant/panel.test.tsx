// @vitest-environment jsdom
// The assistant panel against the fake gateway: top bar, palette, events, error boundary, sidebar.

import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OpenclawPanel } from "../../../src/features/assistant/panel/OpenclawPanel";
import type { ExtraTab } from "../../../src/features/assistant/panel/tabs";
import { emitAssistantEvent, onAssistantEvent } from "../../../src/features/assistant/window-events";
import type { FakeGateway } from "../../fakes/gateway/server.mjs";
import { waitUntil } from "./gateway-support";
import { fakeBridge } from "./fake-bridge";
import { renderInHost, useComponentGateway } from "./render-space";

// Real sockets and rendering: waits follow events, and a loaded machine may take its time.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const fixture = useComponentGateway("panel-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
});
const endpoint = fixture.endpoint;

async function openPanel(extraTabs?: ExtraTab[]) {
  const view = renderInHost(<OpenclawPanel endpoint={endpoint()} extraTabs={extraTabs} />, { bridge: fakeBridge() });
  await screen.findByText("已连接");
  return view;
}

async function closePanel(view: { unmount(): void }) {
  view.unmount();
  await gateway.waitForIdle();
}

describe("top bar", () => {
  it("shows the nine tabs in order and the connection state", async () => {
    const view = await openPanel();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["对话", "技能", "数字员工", "自动化", "插件", "Agent", "审批", "设置", "用量"]);
    expect(screen.getByRole("tab", { name: "对话" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("AI 助手")).toBeTruthy();
    gateway.closeAll(1000, "");
    await screen.findByText("重连中");
    await closePanel(view);
  });

  it("keeps a failing view in its area and mounts it afresh on retry", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let broken = true;
    const Boom = () => {
      if (broken) throw new Error("boom in view");
      return <div>recovered</div>;
    };
    const view = await openPanel([{ key: "lab", labelKey: "tabs.lab", render: () => <Boom /> }]);
    fireEvent.click(screen.getByTestId("more-tabs"));
    fireEvent.click(await screen.findByRole("menuitem", { name: "lab" }));
    await screen.findByText("lab 视图渲染异常");
    expect(screen.getByTestId("view-error").textContent).toContain("boom in view");
    expect(error).toHaveBeenCalledWith("[view:lab] render error", expect.any(Error), expect.anything());
    expect(screen.getByTestId("assistant-topbar")).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    await screen.findByText("recovered");
    await closePanel(view);
  });
});

describe("palette", () => {
  it("opens with Ctrl+K, searches skills from two characters, drops stale replies, and runs the first entry on Enter", async () => {
    const view = await openPanel();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    const input = await screen.findByRole("textbox", { name: "输入命令或搜索…" });
    expect(screen.getByTestId("palette-count").textContent).toBe("19 / 19");

    fireEvent.change(input, { target: { value: "日" } });
    expect(screen.getByTestId("palette-count").textContent).toBe("1 / 19");
    expect(gateway.requests.filter((r) => r.method === "skills.search")).toEqual([]);

    gateway.hold("skills.search");
    fireEvent.change(input, { target: { value: "se" } });
    await gateway.waitForHeld("skills.search", 1);
    fireEvent.change(input, { target: { value: "seo" } });
    await gateway.waitForHeld("skills.search", 2);
    gateway.release("skills.search", 1);
    await screen.findByText("Skill: SEO 关键词挖掘");
    gateway.release("skills.search");
    await act(async () => {});
    expect(screen.getAllByTestId("palette-entry").map((e) => e.textContent)).toEqual(["Skill: SEO 体检ClawHub", "Skill: SEO 关键词挖掘ClawHub"]);
    expect(gateway.requests.filter((r) => r.method === "skills.search").map((r) => r.params)).toEqual([
      { query: "se", limit: 5 },
      { query: "seo", limit: 5 },
    ]);

    fireEvent.keyDown(input, { key: "Enter" });
    await waitUntil(() => expect(screen.queryByTestId("command-palette")).toBeNull());
    expect(screen.getByRole("tab", { name: "技能" }).getAttribute("aria-selected")).toBe("true");
    await closePanel(view);
  });

  it("jumps to a view without a tab (no tab marked, empty area) and closes on Escape", async () => {
    const view = await openPanel();
    fireEvent.keyDown(window, { key: "K", metaKey: true });
    const input = await screen.findByRole("textbox", { name: "输入命令或搜索…" });
    fireEvent.change(input, { target: { value: "日志" } });
    fireEvent.keyDown(input, { key: "Enter" });
    const area = await screen.findByTestId("view-logs");
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    fireEvent.keyDown(await screen.findByRole("textbox", { name: "输入命令或搜索…" }), { key: "Escape" });
    await waitUntil(() => expect(screen.queryByTestId("command-palette")).toBeNull());
    expect(area.textContent).toBe("");
    expect(screen.getAllByRole("tab").filter((t) => t.getAttribute("aria-selected") === "true")).toEqual([]);
    await closePanel(view);
  });
});

describe("chat search", () => {
  // Closing keeps the term whichever way it is closed; the next opening shows it again.
  it.each([
    ["its toolbar button", () => fireEvent.click(screen.getByTestId("search-toggle"))],
    ["Ctrl+F", () => fireEvent.keyDown(window, { key: "f", ctrlKey: true })],
  ])("closed with %s keeps the term", async (_way, toggle) => {
    const view = await openPanel();
    act(toggle);
    fireEvent.change(await screen.findByLabelText("搜索消息…"), { target: { value: "退货" } });
    act(toggle);
    await waitUntil(() => expect(screen.queryByTestId("search-field")).toBeNull());
    act(toggle);
    expect((await screen.findByLabelText<HTMLInputElement>("搜索消息…")).value).toBe("退货");
    await closePanel(view);
  });
});

describe("events", () => {
  it("shows the gateway's shutdown and update banners and dismisses them", async () => {
    const view = await openPanel();
    gateway.push("shutdown", { reason: "升级", restartUntil: 1 });
    expect((await screen.findByTestId("gateway-banner")).textContent).toContain("服务端已关闭(升级)，请稍后重连");
    gateway.push("update.available", { updateAvailable: { version: "2026.11.0" } });
    await screen.findByText("发现新版本 2026.11.0，重启 launcher 即可升级");
    fireEvent.click(screen.getByTitle("忽略"));
    expect(screen.queryByTestId("gateway-banner")).toBeNull();
    await closePanel(view);
  });

  it("reloads the configuration 1500 ms after an agent was added and makes it the active agent in a fresh chat", async () => {
    const view = await openPanel();
    await waitUntil(() => expect(gateway.requests.filter((r) => r.method === "agents.list")).toHaveLength(1));
    fireEvent.click(screen.getByRole("tab", { name: "审批" }));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    gateway.state.agents.push({ id: "helper", name: "新员工" });
    act(() => emitAssistantEvent("openclaw:agent-added", { agentId: "helper", name: "新员工" }));
    await act(() => vi.advanceTimersByTimeAsync(1_499));
    expect(gateway.requests.filter((r) => r.method === "agents.list")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await gateway.waitForRequest("agents.list", 2);
    expect(screen.getByRole("tab", { name: "对话" }).getAttribute("aria-selected")).toBe("true");
    expect(localStorage.getItem("openclaw:active-agent")).toBe("helper");

    act(() => emitAssistantEvent("openclaw:skill-installed", { slug: "seo" }));
    await act(() => vi.advanceTimersByTimeAsync(1_200));
    await gateway.waitForRequest("skills.status", 3);
    vi.useRealTimers();
    await closePanel(view);
  });
});

describe("sidebar", () => {
  // The sessions sidebar is inline from the "lg" width up.
  beforeEach(() => {
    Object.defineProperty(window, "innerWidth", { value: 1280, configurable: true });
  });
  afterEach(() => {
    Object.defineProperty(window, "innerWidth", { value: 1024, configurable: true });
  });

  it("lists the skills with their count and puts \"/skill <id> \" into the composer on a click", async () => {
    localStorage.setItem("openclaw.sidebar.activePanel", "skills");
    const view = await openPanel();
    const panel = await screen.findByTestId("skills-panel");
    await waitUntil(() => expect(within(panel).getByTestId("skills-count").textContent).toBe("3"));
    const filled: unknown[] = [];
    const off = onAssistantEvent("openclaw:fill-input", (detail) => filled.push(detail));
    fireEvent.click(within(panel).getAllByTestId("skill-row")[1]);
    off();
    expect(filled).toEqual([{ text: "/skill seo-audit " }]);
    await closePanel(view);
  });

  it("takes a title hint for an untitled row and stores it", async () => {
    gateway.state.sessions = [{ key: "agent:main:direct:hint-1", updatedAt: 1 }];
    const view = await openPanel();
    await screen.findByText("未命名对话 · #1");
    act(() => emitAssistantEvent("openclaw:conversation-title-hint", { sessionKey: "agent:main:direct:hint-1", title: "首条消息标题" }));
    await screen.findByText("首条消息标题");
    expect(JSON.parse(localStorage.getItem("openclaw:session-titles")!)).toEqual({ "agent:main:direct:hint-1": "首条消息标题" });
    await closePanel(view);
  });
});
