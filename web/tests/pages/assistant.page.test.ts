// The assistant in Chromium: runtime start with progress, the gateway connection, the
// sessions sidebar, the palette and the view error boundary, against the fake gateway.

import { describe, expect, it } from "vitest";
import { emitHostEvent, screenshot, usePageBrowser } from "./harness";
import { GatewayError } from "../fakes/gateway/server.mjs";
import { answerNextDialog, endpointOf, openAssistant, openConnected, useFakeGateway } from "./assistant-support";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const rowTitles = (page: import("playwright-core").Page) => page.getByTestId("conversation-title").allTextContents();

describe("runtime start", () => {
  it("shows the progress of a start, then the panel connected over the WebSocket", async () => {
    const { context, page } = await openAssistant(browser(), { runtime: { status: "idle", endpoint: endpointOf(gateway()), holdStart: true } });
    await page.getByText("首次启动正在下载与初始化 openclaw runtime…").waitFor();
    await screenshot(page, "assistant-preparing");
    await emitHostEvent(page, "openclaw-download-progress", { phase: "manifest", downloaded: 0, total: 1, message: null });
    await page.getByText("拉取版本清单").waitFor();
    await emitHostEvent(page, "openclaw-download-progress", { phase: "downloading", downloaded: 36_700_160, total: 73_400_320, message: null });
    await page.getByText("下载中 50%").waitFor();
    expect(await page.getByTestId("runtime-progress-bar").textContent()).toContain("35.0 / 70.0 MB");
    await screenshot(page, "assistant-progress");
    await page.evaluate(() => (window as unknown as { __fakeHost: { finishStart(): void } }).__fakeHost.finishStart());
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    const { params } = await gateway().waitForHandshakes(1);
    expect(params.jwt).toBe("harness-access-token");
    const calls = await page.evaluate(() => (window as unknown as { __fakeHost: { state(): { calls: Array<{ command: string; args: unknown }> } } }).__fakeHost.state().calls);
    expect(calls.find((c) => c.command === "start_openclaw_runtime")?.args).toMatchObject({ jwt: "harness-access-token", enterpriseId: "ent-1" });
    await context.close();
  });

  it("shows a failed start with the manifest hint, and retries", async () => {
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "idle", endpoint: endpointOf(gateway()), startError: "openclaw runtime install failed: manifest GET: HTTP 404 Not Found" },
    });
    await page.getByText("AI 助手启动失败").waitFor();
    await page.getByText("💡 manifest 端点未注册或无可用版本").waitFor();
    await screenshot(page, "assistant-failure");
    await page.evaluate(() => (window as unknown as { __fakeHost: { setRuntime(p: object): void } }).__fakeHost.setRuntime({ startError: undefined }));
    await page.getByTestId("runtime-retry").click();
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await context.close();
  });
});

describe("connection", () => {
  it("shows 重连中 while the gateway is gone and 已连接 once it is back", async () => {
    const { context, page } = await openAssistant(browser(), { runtime: { status: "running", endpoint: endpointOf(gateway()) }, clock: true });
    await page.clock.runFor(50);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    gateway().suspend();
    await page.getByTestId("connection-indicator").filter({ hasText: "重连中" }).waitFor();
    gateway().resume();
    await page.clock.runFor(1_000);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    expect(gateway().handshakes).toHaveLength(2);
    await context.close();
  });

  it("closes a socket whose handshake gets no answer, reconnects, and then sends what was queued meanwhile", async () => {
    const g = gateway();
    const { context, page } = await openAssistant(browser(), { runtime: { status: "running", endpoint: endpointOf(g) }, clock: true, storage: { "openclaw:active-agent": "main" } });
    await page.clock.runFor(50);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await g.waitForRequest("chat.history");

    // The gateway restarts and then does not answer the next handshake.
    g.misbehave.silentHandshake = true;
    g.closeAll(1012, "restart");
    await page.clock.runFor(1_000);
    await g.waitForRequest("connect", 2);
    await page.getByTestId("composer-input").fill("排队的消息");
    await page.getByTestId("composer-input").press("Enter");
    await page.getByText("排队的消息 ⏳").waitFor();

    await page.clock.runFor(10_000);
    // (An earlier test's page may close its socket here too.)
    for (let n = 1; !g.closes.some((c) => c.code === 4408); n++) await g.waitForCloses(n);
    expect(g.closes.find((c) => c.code === 4408)?.reason).toBe("connect handshake timeout");
    g.misbehave.silentHandshake = false;
    await page.clock.runFor(2_000);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    expect((await g.waitForRequest("chat.send", 1)).params).toMatchObject({ sessionKey: "agent:main:main", message: "排队的消息" });
    await page.getByText("排队的消息", { exact: true }).waitFor();
    await context.close();
  });

  it("keeps the device identity across reloads and replaces a tampered one", async () => {
    const { context, page } = await openConnected(browser(), gateway());
    const first = (await gateway().waitForHandshakes(1)).params.device.id;
    await page.reload();
    expect((await gateway().waitForHandshakes(2)).params.device.id).toBe(first);
    await page.evaluate(() => {
      const stored = JSON.parse(localStorage.getItem("korvex.openclaw.device.v1")!);
      localStorage.setItem("korvex.openclaw.device.v1", JSON.stringify({ ...stored, id: "0".repeat(64) }));
    });
    await page.reload();
    const replaced = (await gateway().waitForHandshakes(3)).params.device.id;
    expect(replaced).not.toBe(first);
    expect(replaced).not.toBe("0".repeat(64));
    expect(gateway().refusals).toEqual([]);
    await context.close();
  });
});

describe("whose gateway", () => {
  type FakeHostWindow = { __fakeHost: { setRuntime(p: object): void; state(): { calls: Array<{ command: string; args: unknown }> } } };

  it("another program on the port gets no connection, and the banner says so without its words", async () => {
    const g = gateway();
    // The listener would refuse a sign-in with another gateway's words; the host says it is not ours.
    g.misbehave.refuseHandshake = "unauthorized: gateway token mismatch";
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "running", endpoint: endpointOf(g), confirmation: { state: "not_ours", reason: "127.0.0.1:1 is held by a listener of another user (uid 65534)" } },
      clock: true,
    });
    await page.clock.runFor(50);
    await page.getByTestId("connection-halt").waitFor();
    expect(await page.getByTestId("connection-halt-reason").textContent()).toBe("原因：网关端口已被其他程序占用，未向其发送登录信息");
    expect(await page.getByTestId("connection-indicator").textContent()).toBe("连接错误");
    await page.clock.runFor(60_000);
    // Not even a connection: the address was refused before a socket was opened.
    expect(g.attempts).toBe(0);
    expect(g.requests).toEqual([]);
    expect(await page.locator("body").textContent()).not.toContain("unauthorized");
    const asked = await page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.state().calls.filter((c) => c.command === "confirm_openclaw_gateway"));
    expect(asked).toEqual([{ command: "confirm_openclaw_gateway", args: { wsUrl: g.url, jwt: "harness-access-token", enterpriseId: "ent-1" } }]);
    await screenshot(page, "assistant-not-our-gateway");
    await context.close();
  });

  it("our gateway gone from its address: the panel goes through the start path to a new one, no frame to the old", async () => {
    const g = gateway();
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "running", endpoint: endpointOf(g), confirmation: { state: "dead", reason: "the gateway process (pid 7) has ended" } },
      clock: true,
    });
    // The host gives the dead gateway up; the status check that follows finds it failed and starts one.
    await page.clock.runFor(50);
    await page.waitForFunction(() => (window as unknown as FakeHostWindow).__fakeHost.state().calls.some((c) => c.command === "start_openclaw_runtime"));
    expect(g.requests).toEqual([]);
    await page.clock.runFor(50);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    expect(g.handshakes).toHaveLength(1);
    const commands = () =>
      page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.state().calls.map((c) => c.command).filter((c) => c.includes("openclaw")));
    // Each attempt asks twice: before it opens a socket, and on the socket before it signs in; once
    // connected, the page tells the program its connection works (a status check).
    await expect.poll(async () => (await commands()).slice((await commands()).indexOf("confirm_openclaw_gateway"))).toEqual([
      "confirm_openclaw_gateway",
      "get_openclaw_status",
      "start_openclaw_runtime",
      "get_openclaw_endpoint",
      "confirm_openclaw_gateway",
      "confirm_openclaw_gateway",
      "get_openclaw_status",
    ]);
    await context.close();
  });
});

describe("after the reconnects are used up", () => {
  type FakeHostWindow = { __fakeHost: { setRuntime(p: object): void; finishStart(): void; state(): { calls: Array<{ command: string }> } } };
  const runtimeCalls = (page: import("playwright-core").Page) =>
    page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.state().calls.map((c) => c.command).filter((c) => c.includes("openclaw")));

  /** Runs the five reconnects (1, 2, 4, 8, 15 s) on the page's clock, each once its attempt has failed. */
  async function useUpReconnects(page: import("playwright-core").Page, failedBefore: number) {
    const g = gateway();
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await g.waitForAttempts(failedBefore + index);
      // The next reconnect is scheduled once the failed socket has closed.
      await page
        .waitForFunction((n) => (window as unknown as { __closes?: number }).__closes! >= n, failedBefore + index, { timeout: 20_000 })
        .catch(async (e) => {
          const seen = await page.evaluate(() => [(window as unknown as { __closes?: number }).__closes, document.querySelector("[data-testid=connection-indicator]")?.textContent]);
          throw new Error(`${String(e)} at ${index}: closes/indicator ${JSON.stringify(seen)}, attempts ${g.attempts}`);
        });
      await page.clock.runFor(delay);
    }
    await g.waitForAttempts(failedBefore + 5);
    await page.getByTestId("connection-halt").waitFor({ timeout: 20_000 });
  }

  it.each([
    ["the gateway is gone", null],
    ["the handshake is refused every time", "pairing required"],
  ])("%s: the reason and one action that checks, starts and connects, then the queue goes once", async (_case, refusal) => {
    const g = gateway();
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "running", endpoint: endpointOf(g), holdStart: true },
      clock: true,
      storage: { "openclaw:active-agent": "main" },
    });
    // Counts the sockets the page saw closed (the reconnect schedule runs on the page's clock).
    await page.evaluate(() => {
      const Native = WebSocket;
      (window as unknown as { __closes: number }).__closes = 0;
      window.WebSocket = class extends Native {
        constructor(url: string | URL, protocols?: string | string[]) {
          super(url, protocols);
          this.addEventListener("close", () => ((window as unknown as { __closes: number }).__closes += 1));
        }
      };
    });
    await page.clock.runFor(50);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await g.waitForRequest("chat.history");
    await page.getByTestId("composer-input").fill("断线时写的");
    if (refusal) {
      g.misbehave.refuseHandshake = refusal;
      g.misbehave.refusalCloseCode = 4001;
      g.closeAll(1012, "restart");
    } else {
      g.suspend();
    }
    await page.getByTestId("connection-indicator").filter({ hasText: "重连中" }).waitFor();
    await page.getByTestId("composer-input").press("Enter");
    await page.getByText("断线时写的 ⏳").waitFor();
    await useUpReconnects(page, 1);
    expect(await page.getByTestId("connection-indicator").textContent()).toBe("连接错误");
    if (refusal) expect(await page.getByTestId("connection-halt-reason").textContent()).toBe(`网关原因：${refusal}`);
    else expect(await page.getByTestId("connection-halt-reason").count()).toBe(0);
    await screenshot(page, refusal ? "assistant-halt-refused" : "assistant-halt-gone");

    // Meanwhile the runtime was found dead: the action checks, starts it again and connects.
    g.misbehave.refuseHandshake = null;
    g.resume();
    await page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.setRuntime({ status: "failed" }));
    const before = (await runtimeCalls(page)).length;
    await page.getByTestId("connection-reconnect").click();
    await page.waitForFunction((n) => (window as unknown as FakeHostWindow).__fakeHost.state().calls.some((c, i) => i >= n && c.command === "start_openclaw_runtime"), before);
    // The panel stays while the start runs: the session, its waiting message and the composer.
    await page.getByText("断线时写的 ⏳").waitFor();
    await page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.finishStart());
    // The new endpoint: the client starts afresh (it connects 50 ms later, on the page's clock).
    await page.getByTestId("connection-halt").waitFor({ state: "detached" });
    await page.clock.runFor(50);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    // Once connected, the page tells the program its connection works (the last status check).
    await expect.poll(async () => (await runtimeCalls(page)).slice(before)).toEqual([
      "get_openclaw_status",
      "start_openclaw_runtime",
      "get_openclaw_endpoint",
      "confirm_openclaw_gateway",
      "confirm_openclaw_gateway",
      "get_openclaw_status",
    ]);
    const sent = await g.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ sessionKey: "agent:main:main", message: "断线时写的" });
    await page.getByText("断线时写的 ⏳").waitFor({ state: "detached" });
    await page.clock.runFor(6_000);
    expect(g.requests.filter((r) => r.method === "chat.send")).toHaveLength(1);
    await context.close();
  });
});

describe("a session's history", () => {
  const MAIN = "agent:main:main";

  it("shows the failure with a way to load again, never the empty state, and the history once it loads", async () => {
    const g = gateway();
    g.state.histories[MAIN] = [
      { id: "u1", role: "user", content: "上周的订单汇总" },
      { id: "a1", role: "assistant", content: "一共 42 单" },
    ];
    let failing = true;
    g.handle("chat.history", (params) => {
      if (failing) throw new GatewayError("history store unavailable");
      return { messages: g.state.histories[params.sessionKey] ?? [] };
    });
    const { context, page } = await openConnected(browser(), g, { storage: { "openclaw:active-agent": "main" } });
    await page.getByTestId("history-failure-text").filter({ hasText: "历史记录加载失败：history store unavailable" }).waitFor();
    expect(await page.getByText("Ready to chat").count()).toBe(0);
    await screenshot(page, "assistant-history-failed");
    failing = false;
    await page.getByTestId("history-retry").click();
    await page.getByText("一共 42 单").waitFor();
    expect(await page.getByTestId("history-failure").count()).toBe(0);
    await context.close();
  });

  it("shows loading for a session selected while the gateway is gone, and the empty state only for an empty answer", async () => {
    const g = gateway();
    const { context, page } = await openConnected(browser(), g, { storage: { "openclaw:active-agent": "main" } });
    await page.getByText("Ready to chat").waitFor();
    g.suspend();
    await page.getByTestId("connection-indicator").filter({ hasText: "重连中" }).waitFor();
    await page.getByTestId("conversation-row").filter({ hasText: "春季新品文案" }).click();
    await page.getByTestId("chat-skeleton").waitFor();
    expect(await page.getByText("Ready to chat").count()).toBe(0);
    await context.close();
  });
});

describe("sessions sidebar", () => {
  it("sorts pinned rows first and newest first, pins, and renames with a local fallback", async () => {
    const g = gateway();
    const { context, page } = await openConnected(browser(), g, { storage: { "openclaw:pinned-sessions": '["agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a002"]' } });
    await page.getByTestId("conversation-row").nth(3).waitFor();
    expect(await rowTitles(page)).toEqual(["退货政策整理", "春季新品文案", "未命名对话 · #main", "Listing 优化"]);
    await screenshot(page, "assistant-panel");

    const listing = page.getByTestId("conversation-row").filter({ hasText: "Listing 优化" });
    await listing.getByTestId("conversation-menu").click();
    await page.getByRole("menuitem", { name: "置顶" }).click();
    // The row menu leaves the page before the next one opens.
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await rowTitles(page)).toEqual(["退货政策整理", "Listing 优化", "春季新品文案", "未命名对话 · #main"]);

    g.handle("sessions.patch", () => {
      throw new Error("label refused");
    });
    const main = page.getByTestId("conversation-row").filter({ hasText: "未命名对话 · #main" });
    await main.getByTestId("conversation-menu").click();
    await page.getByRole("menuitem", { name: "重命名" }).click();
    const field = page.getByTestId("rename-field").getByRole("textbox");
    await field.fill("   ");
    await field.press("Enter");
    await expect.poll(() => page.getByTestId("rename-field").count()).toBe(1);
    expect(g.requests.filter((r) => r.method === "sessions.patch")).toEqual([]);
    await field.fill("店铺主会话");
    await field.press("Enter");
    await page.getByTestId("conversation-title").filter({ hasText: "店铺主会话" }).waitFor();
    // The selected session carries the new title too (the header's session picker).
    await page.getByTestId("picker-session").filter({ hasText: "店铺主会话" }).waitFor();
    expect(g.requests.filter((r) => r.method === "sessions.patch").map((r) => r.params)).toEqual([{ key: "agent:main:main", label: "店铺主会话" }]);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("openclaw:session-titles")!))).toEqual({ "agent:main:main": "店铺主会话" });
    await context.close();
  });

  it("deletes after a yes only, and branches and restores from checkpoints", async () => {
    const g = gateway();
    const { context, page } = await openConnected(browser(), g);
    const spring = () => page.getByTestId("conversation-row").filter({ hasText: "春季新品文案" });
    const retour = page.getByTestId("conversation-row").filter({ hasText: "退货政策整理" });
    await retour.getByTestId("conversation-menu").click();
    let question = answerNextDialog(page, false);
    await page.getByRole("menuitem", { name: "删除" }).click();
    expect(await question).toBe("删除该会话？消息历史将丢失。");
    await page.getByRole("menuitem", { name: "删除" }).waitFor();
    question = answerNextDialog(page, true);
    await page.getByRole("menuitem", { name: "删除" }).click();
    await question;
    await retour.waitFor({ state: "detached" });
    expect(g.requests.filter((r) => r.method === "sessions.delete").map((r) => r.params)).toEqual([
      { key: "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a002" },
    ]);

    await spring().getByTestId("conversation-menu").click();
    await page.getByRole("menuitem", { name: "checkpoint…" }).click();
    const dialog = page.getByTestId("checkpoint-dialog");
    await dialog.getByText("Checkpoint — 春季新品文案").waitFor();
    await dialog.getByText("(12 条)", { exact: false }).waitFor();
    await screenshot(page, "assistant-checkpoints");
    question = answerNextDialog(page, true);
    await dialog.getByTestId("checkpoint-row").nth(0).getByRole("button", { name: "恢复" }).click();
    expect(await question).toBe("恢复到该存档点？之后的消息会丢失。");
    await dialog.waitFor({ state: "detached" });
    expect(g.state.checkpoints["agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001"]).toHaveLength(1);

    await spring().getByTestId("conversation-menu").click();
    await page.getByRole("menuitem", { name: "checkpoint…" }).click();
    await dialog.getByRole("button", { name: "创建分支" }).click();
    await dialog.waitFor({ state: "detached" });
    const branched = page.getByTestId("conversation-row").filter({ hasText: "春季新品文案 · 分支" });
    expect(await branched.getAttribute("aria-current")).toBe("true");
    expect(await branched.getAttribute("data-session-key")).toBe("agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001:branch-1");
    await context.close();
  });

  it("reports a failed branch with an alert and keeps the dialog", async () => {
    const g = gateway();
    g.handle("sessions.compaction.branch", () => {
      throw new Error("checkpoint gone");
    });
    const { context, page } = await openConnected(browser(), g);
    await page.getByTestId("conversation-row").filter({ hasText: "春季新品文案" }).getByTestId("conversation-menu").click();
    await page.getByRole("menuitem", { name: "checkpoint…" }).click();
    const alert = answerNextDialog(page, true);
    await page.getByTestId("checkpoint-dialog").getByRole("button", { name: "创建分支" }).first().click();
    expect(await alert).toBe("创建分支失败: checkpoint gone");
    await page.getByTestId("checkpoint-dialog").waitFor();
    await context.close();
  });
});

describe("palette and views", () => {
  it("finds a skill from the palette and opens the skills tab", async () => {
    const { context, page } = await openConnected(browser(), gateway());
    await page.keyboard.press("Control+k");
    const input = page.getByRole("textbox", { name: "输入命令或搜索…" });
    await input.pressSequentially("seo");
    await page.getByText("Skill: SEO 关键词挖掘").waitFor();
    expect(await page.getByTestId("palette-count").textContent()).toBe("2 / 21");
    await screenshot(page, "assistant-palette");
    await input.press("Enter");
    await page.getByTestId("command-palette").waitFor({ state: "detached" });
    const topBar = page.getByRole("tablist", { name: "AI 助手" });
    expect(await topBar.getByRole("tab", { name: "技能", exact: true }).getAttribute("aria-selected")).toBe("true");
    await context.close();
  });

  it("contains a failing view and mounts it again on retry", async () => {
    const { context, page } = await openConnected(browser(), gateway(), { query: "?boom" });
    await page.evaluate(() => {
      window.__boom = true;
    });
    await page.getByTestId("more-tabs").click();
    await page.getByRole("menuitem", { name: "lab" }).click();
    await page.getByText("lab 视图渲染异常").waitFor();
    expect(await page.getByTestId("view-error").textContent()).toContain("boom: the lab view failed");
    await page.evaluate(() => {
      window.__boom = false;
    });
    await page.getByRole("button", { name: "重试" }).click();
    await page.getByTestId("lab-view").waitFor();
    await context.close();
  });

  it("puts the sessions into a drawer at the minimum window size", async () => {
    const { context, page } = await openConnected(browser(), gateway(), { viewport: { width: 900, height: 560 } });
    expect(await page.getByTestId("sessions-sidebar").count()).toBe(0);
    await screenshot(page, "assistant-minimum");
    await page.getByTestId("drawer-toggle").click();
    await page.getByTestId("sessions-drawer").getByTestId("conversation-row").first().click();
    await page.getByTestId("sessions-drawer").waitFor({ state: "detached" });
    await page.getByRole("tab", { name: "用量" }).click();
    expect(await page.getByTestId("drawer-toggle").count()).toBe(0);
    await context.close();
  });
});

// In a 900 x 560 window the program gives the assistant 608 px beside its navigation.
describe("top bar at the minimum window size", () => {
  const TABS = [
    ["chat", "对话"],
    ["skills", "技能"],
    ["employees", "数字员工"],
    ["cron", "自动化"],
    ["connectors", "插件"],
    ["agents", "Agent"],
    ["approvals", "审批"],
    ["config", "设置"],
    ["usage", "用量"],
  ] as const;
  const SMALL = { width: 608, height: 560 };
  const viewOf = (key: string) => (key === "chat" ? "chat-tab" : `view-${key}`);

  /** The tabs the bar shows whole (the others are in the "More" menu). */
  const shownTabs = (page: import("playwright-core").Page) => page.getByRole("tablist", { name: "AI 助手" }).getByRole("tab").allTextContents();
  /** Waits until every tab the bar shows is whole inside it (the others are in the menu), as after any change of the bar. */
  const barSettled = (page: import("playwright-core").Page) =>
    page.waitForFunction(() => {
      const strip = document.querySelector("[data-testid=tab-strip]")!.getBoundingClientRect();
      return [...document.querySelectorAll("[data-testid=tab-strip] [role=tab]:not([aria-hidden])")].every((tab) => tab.getBoundingClientRect().right <= strip.right + 0.5);
    });

  it("reaches every tab by mouse: the bar's own, the rest through the More menu", async () => {
    const { context, page } = await openConnected(browser(), gateway(), { viewport: SMALL });
    await page.getByTestId("more-tabs").waitFor();
    await barSettled(page);
    const shown = await shownTabs(page);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(TABS.length);
    await screenshot(page, "assistant-tabs-minimum");
    for (const [key, label] of TABS) {
      if ((await shownTabs(page)).includes(label)) {
        await page.getByRole("tab", { name: label, exact: true }).click();
      } else {
        await page.getByTestId("more-tabs").click();
        await page.getByRole("menuitem", { name: label, exact: true }).click();
        await page.getByTestId("more-tabs").filter({ hasText: label }).waitFor();
      }
      await page.getByTestId(viewOf(key)).waitFor();
      await barSettled(page);
    }
    await context.close();
  });

  it("reaches every tab by keyboard: arrows along the bar, Tab to the More menu", async () => {
    const { context, page } = await openConnected(browser(), gateway(), { viewport: SMALL });
    await page.getByTestId("more-tabs").waitFor();
    await barSettled(page);
    const shown = await shownTabs(page);
    await page.getByRole("tab", { name: "对话", exact: true }).focus();
    for (const label of [...shown.slice(1), shown[0]]) {
      await page.keyboard.press("ArrowRight");
      expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(label);
    }
    const reached = new Set<string>(shown);
    for (const [key, label] of TABS) {
      if (reached.has(label)) continue;
      // The menu last used is gone once its closing has ended; until then its button does not open it again.
      await page.getByRole("menu").waitFor({ state: "detached" });
      // The tab list is one stop of the Tab key (its tab with tabindex 0); the next stop is the menu's button.
      await page.locator('[data-testid="tab-strip"] [role="tab"][tabindex="0"]').focus();
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("more-tabs");
      await page.keyboard.press("Enter");
      const items = await page.getByRole("menu").getByRole("menuitem").allTextContents();
      expect(items).toContain(label);
      // The menu takes the focus once it has opened; arrows pressed before that go nowhere.
      await page.waitForFunction(() => document.activeElement?.closest('[role="menu"]') != null);
      const focused = () => page.evaluate(() => (document.activeElement?.getAttribute("role") === "menuitem" ? document.activeElement.textContent : null));
      for (let step = 0; step <= items.length && (await focused()) !== label; step++) await page.keyboard.press("ArrowDown");
      expect(await focused()).toBe(label);
      await page.keyboard.press("Enter");
      await page.getByTestId(viewOf(key)).waitFor();
      // The focus stays on the bar: the chosen tab where the bar shows it, else the menu's button.
      await page.waitForFunction((tab) => ["more-tabs", `tab-${tab}`].includes(document.activeElement?.getAttribute("data-testid") ?? ""), key);
      await barSettled(page);
      reached.add(label);
    }
    expect(reached.size).toBe(TABS.length);
    await context.close();
  });
});
