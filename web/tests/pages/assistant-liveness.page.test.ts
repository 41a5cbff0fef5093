// The assistant in Chromium against fake gateways that stop (SIGSTOP, as `freeze`) under an
// open panel, with and without an announced tick interval: the panel notices either way and
// says why with 重新连接; when the program then gives the gateway up, the panel stays with the
// session and its messages while the next gateway starts, and says that it was stopped and why.

import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { STEP_TIMEOUT_TEXT } from "../../src/features/assistant/gateway/gateway-connection";
import { PROBE_ANSWER_MS, PROBE_METHOD, QUIET_BEFORE_PROBE_MS } from "../../src/features/assistant/gateway/silence-watch";
import { STOPPED_TITLE } from "../../src/features/assistant/runtime/gateway-stop";
import { startFakeGateway, type FakeGateway } from "../fakes/gateway/server.mjs";
import { endpointOf, openAssistant } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();

// Waits follow events; the limits are wide for a loaded machine.
vi.setConfig({ testTimeout: 240_000, hookTimeout: 60_000 });
const PATIENCE_MS = 90_000;

const MAIN = "agent:main:main";
const RECONNECT_DELAYS = [1_000, 2_000, 4_000, 8_000, 15_000];
const RECONNECT_GIVE_UP = "openclaw gateway did not answer /_health within 2s, and the page had no working connection to it";
const indicator = (page: Page, text: string) => page.getByTestId("connection-indicator").filter({ hasText: text });
type FakeHostWindow = { __fakeHost: { setRuntime(p: object): void; finishStart(error?: string): void; state(): { calls: Array<{ command: string; args: unknown }> } } };

const gateways: Record<"ticking" | "silent", FakeGateway | null> = { ticking: null, silent: null };
beforeAll(async () => {
  gateways.ticking = await startFakeGateway({ token: "liveness-ticking-0123456789", tickIntervalMs: 2_000 });
  gateways.silent = await startFakeGateway({ token: "liveness-no-tick-0123456789", tickIntervalMs: 0 });
});
afterAll(async () => {
  await gateways.ticking?.stop();
  await gateways.silent?.stop();
});
beforeEach(() => {
  gateways.ticking?.reset();
  gateways.silent?.reset();
});

/** The conversation the panel shows before the gateway stops. */
function seedConversation(g: FakeGateway) {
  g.state.histories[MAIN] = [
    { id: "u_1", role: "user", content: "停住之前发的问题" },
    { id: "m_1", role: "assistant", content: [{ type: "text", text: "停住之前收到的回复" }] },
  ];
}

async function openOnClock(g: FakeGateway): Promise<{ context: BrowserContext; page: Page }> {
  const opened = await openAssistant(browser(), {
    runtime: { status: "running", endpoint: endpointOf(g) },
    clock: true,
    storage: { "openclaw:active-agent": "main" },
  });
  opened.context.setDefaultTimeout(PATIENCE_MS);
  await opened.page.clock.runFor(50);
  await indicator(opened.page, "已连接").waitFor();
  await g.waitForRequest("chat.history");
  return opened;
}

/** The conversation is on screen. */
async function conversationShown(page: Page) {
  const view = page.getByTestId("chat-message-view");
  await view.getByText("停住之前发的问题").waitFor();
  await view.getByText("停住之前收到的回复").waitFor();
}

/** Each of the five reconnects meets the stopped gateway and times out; the banner follows. */
async function runOutReconnects(page: Page, g: FakeGateway, attemptsBefore: number) {
  await page.clock.runFor(RECONNECT_DELAYS[0]);
  for (let n = 1; n <= RECONNECT_DELAYS.length; n++) {
    await g.waitForAttempts(attemptsBefore + n);
    await page.clock.runFor(10_000);
    if (n < RECONNECT_DELAYS.length) await page.clock.runFor(RECONNECT_DELAYS[n]);
  }
  await page.getByTestId("connection-halt").waitFor();
}

/** How long a stopped gateway goes unnoticed, by what it announced. */
const noticeStop: Record<"ticking" | "silent", (page: Page, g: FakeGateway) => Promise<void>> = {
  ticking: async (page, g) => {
    await page.clock.runFor(2 * g.tickIntervalMs);
    expect(g.requests.filter((r) => r.method === PROBE_METHOD)).toEqual([]);
  },
  silent: async (page, g) => {
    await page.clock.runFor(QUIET_BEFORE_PROBE_MS);
    // Asked, and the stopped process's socket holds the question.
    await g.waitForWaitingRequests(PROBE_METHOD, 1);
    expect(await indicator(page, "已连接").count()).toBe(1);
    await page.clock.runFor(PROBE_ANSWER_MS);
  },
};

describe("a gateway stopped under the open panel", () => {
  it.each([
    ["with a tick interval", "ticking"],
    ["announcing no tick interval", "silent"],
  ] as const)("%s: the banner says why with 重新连接, and the program's stop keeps the session and its messages", async (_case, which) => {
    const g = gateways[which]!;
    seedConversation(g);
    const { context, page } = await openOnClock(g);
    await conversationShown(page);

    g.freeze();
    await noticeStop[which](page, g);
    await indicator(page, "重连中").waitFor();
    await runOutReconnects(page, g, 1);
    expect(await page.getByTestId("connection-halt-reason").textContent()).toBe(`原因：${STEP_TIMEOUT_TEXT.open}`);
    await conversationShown(page);

    // 重新连接: the program finds no answer and no working connection, stops the gateway and
    // starts another; the panel stays with the conversation and says what happened.
    await page.evaluate((lastError) => (window as unknown as FakeHostWindow).__fakeHost.setRuntime({ status: "failed", lastError, holdStart: true }), RECONNECT_GIVE_UP);
    g.thaw();
    await page.getByTestId("connection-reconnect").click();
    const reason = page.getByTestId("gateway-stopped-reason");
    await reason.waitFor();
    expect(await reason.textContent()).toBe("原因：点击「重新连接」时，网关 2 秒内没有答复健康检查，页面与它也没有可用的连接");
    expect(await page.getByTestId("gateway-stopped").textContent()).toContain(STOPPED_TITLE);
    await conversationShown(page);
    expect(await page.getByTestId("runtime-preparing").count()).toBe(0);
    const checks = (await page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.state().calls))
      .filter((c) => c.command === "get_openclaw_status")
      .map((c) => c.args);
    expect(checks.at(-1)).toMatchObject({ purpose: "reconnect", socket: "none" });
    await screenshot(page, `assistant-gateway-stopped-${which}`);

    await page.evaluate(() => (window as unknown as FakeHostWindow).__fakeHost.finishStart());
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    await conversationShown(page);
    expect(await page.getByTestId("gateway-stopped").count()).toBe(1);
    await context.close();
  });
});
