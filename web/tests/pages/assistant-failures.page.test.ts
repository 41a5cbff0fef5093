// The assistant in Chromium against the fake gateway, over the ways the gateway connection can
// fail: whatever the way, nothing typed or attached is lost, sent astray or shown as sent when it
// was not, and the panel either recovers on its own or says why it stopped with one action that works.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { STEP_TIMEOUT_TEXT, type HandshakeStep } from "../../src/features/assistant/gateway/gateway-connection";
import type { FakeGateway } from "../fakes/gateway/server.mjs";
import { endpointOf, openAssistant, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const MAIN = "agent:main:main";
const RECONNECT_DELAYS = [1_000, 2_000, 4_000, 8_000, 15_000];
const indicator = (page: Page, text: string) => page.getByTestId("connection-indicator").filter({ hasText: text });
const sends = (g: FakeGateway) => g.requests.filter((r) => r.method === "chat.send");

/** Opens the connected assistant on the page's clock, with a counter of the sockets the page saw open. */
async function openOnClock(g: FakeGateway) {
  const opened = await openAssistant(browser(), {
    runtime: { status: "running", endpoint: endpointOf(g) },
    clock: true,
    storage: { "openclaw:active-agent": "main" },
  });
  await opened.page.evaluate(() => {
    const Native = WebSocket;
    const seen = window as unknown as { __opens: number };
    seen.__opens = 0;
    window.WebSocket = class extends Native {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols);
        this.addEventListener("open", () => (seen.__opens += 1));
      }
    };
  });
  await opened.page.clock.runFor(50);
  await indicator(opened.page, "已连接").waitFor();
  await g.waitForRequest("chat.history");
  return opened;
}

/** How a gateway stalls at each step of the handshake. */
const stallAt: Record<HandshakeStep, (g: FakeGateway) => void> = {
  open: (g) => g.freeze(),
  challenge: (g) => void (g.misbehave.silentOpen = true),
  connect: (g) => void (g.misbehave.silentHandshake = true),
};

/** Waits until the page's connection attempt `n` (the gateway's count, which starts with the page) has reached the stalled step. */
async function attemptStalled(page: Page, g: FakeGateway, step: HandshakeStep, n: number) {
  await g.waitForAttempts(n);
  if (step === "challenge") await page.waitForFunction((count) => (window as unknown as { __opens: number }).__opens >= count, n);
  if (step === "connect") await g.waitForRequest("connect", n);
}

/**
 * After a lost connection: runs the first reconnect's delay, then lets each of the five reconnects
 * time out at the stalled step on the page's clock (with the delays between them); the banner follows.
 */
async function runOutReconnects(page: Page, g: FakeGateway, step: HandshakeStep, attemptsBefore: number) {
  await page.clock.runFor(RECONNECT_DELAYS[0]);
  for (let n = 1; n <= RECONNECT_DELAYS.length; n++) {
    await attemptStalled(page, g, step, attemptsBefore + n);
    await page.clock.runFor(10_000);
    if (n < RECONNECT_DELAYS.length) await page.clock.runFor(RECONNECT_DELAYS[n]);
  }
  await page.getByTestId("connection-halt").waitFor();
}

describe("a gateway that takes the connection and then says nothing", () => {
  it.each([
    ["stopped (the upgrade is never answered)", "open"],
    ["silent after the socket opens (no challenge)", "challenge"],
    ["silent to the connect request", "connect"],
  ] as const)("%s: every attempt times out, the banner says why, and its action connects; the message typed meanwhile goes once", async (_case, step) => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    stallAt[step](g);
    // The connection drops (a restart) and every new one stalls.
    g.closeAll(1012, "restart");
    await indicator(page, "重连中").waitFor();
    await page.getByTestId("composer-input").fill("卡住时写的");
    await page.getByTestId("composer-input").press("Enter");
    await page.getByText("卡住时写的 ⏳").waitFor();

    await runOutReconnects(page, g, step, 1);
    expect(await page.getByTestId("connection-halt-reason").textContent()).toBe(`原因：${STEP_TIMEOUT_TEXT[step]}`);
    expect(await page.getByTestId("connection-indicator").textContent()).toBe("连接错误");
    expect(sends(g)).toEqual([]);
    await screenshot(page, `assistant-halt-timeout-${step}`);

    // The gateway answers again (after a restart the runtime check finds it running).
    if (step === "open") g.thaw();
    g.misbehave.silentOpen = false;
    g.misbehave.silentHandshake = false;
    await page.getByTestId("connection-reconnect").click();
    await page.getByTestId("connection-halt").waitFor({ state: "detached" });
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    const sent = await g.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ sessionKey: MAIN, message: "卡住时写的" });
    await page.getByText("卡住时写的 ⏳").waitFor({ state: "detached" });
    await page.clock.runFor(6_000);
    expect(sends(g)).toHaveLength(1);
    await context.close();
  });

  it("a gateway stopped under an open connection: the silence gives the connection up, then the attempts time out and the banner comes", async () => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    g.freeze();
    await page.clock.runFor(2 * g.tickIntervalMs);
    await indicator(page, "重连中").waitFor();
    await runOutReconnects(page, g, "open", 1);
    expect(await page.getByTestId("connection-halt-reason").textContent()).toBe(`原因：${STEP_TIMEOUT_TEXT.open}`);
    g.thaw();
    await page.getByTestId("connection-reconnect").click();
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    await context.close();
  });
});
