// The assistant in Chromium against the fake gateway, over what the gateway says of itself: its
// notices and its refusals are drawn to a notice's length whatever their size, a refused connect
// on a socket the gateway keeps open still ends in the halt banner with 重新连接, and a command
// typed while the panel cannot run it stays in the composer.

import type { Page } from "playwright-core";
import { describe, expect, it, vi } from "vitest";
import { NAME_CHARS, NOTICE_CHARS } from "../../src/features/assistant/gateway-text/text-bounds";
import type { FakeGateway } from "../fakes/gateway/server.mjs";
import { endpointOf, openAssistant, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

// Each test waits on events only; the limits are wide for a loaded machine.
vi.setConfig({ testTimeout: 240_000 });
const PATIENCE_MS = 90_000;

const RECONNECT_DELAYS = [1_000, 2_000, 4_000, 8_000, 15_000];
const indicator = (page: Page, text: string) => page.getByTestId("connection-indicator").filter({ hasText: text });
const input = (page: Page) => page.getByTestId("composer-input");
/** A text of `length` characters with no break opportunity. */
const hugeWord = (length: number) => "界".repeat(length);
const HUGE = 1024 * 1024;

async function openOnClock(g: FakeGateway) {
  const opened = await openAssistant(browser(), {
    runtime: { status: "running", endpoint: endpointOf(g) },
    clock: true,
    storage: { "openclaw:active-agent": "main" },
  });
  opened.context.setDefaultTimeout(PATIENCE_MS);
  await opened.page.clock.runFor(50);
  await indicator(opened.page, "已连接").waitFor();
  await opened.page.getByTestId("composer-input").waitFor();
  return opened;
}

/** Every connect from now on is refused as given; the open connection drops; the page runs out its reconnects and halts. */
async function refuseUntilHalted(page: Page, g: FakeGateway, misbehave: Partial<FakeGateway["misbehave"]>) {
  Object.assign(g.misbehave, misbehave);
  g.closeAll(1012, "");
  // The drop, then each refusal, schedules the next attempt; the fifth refusal halts.
  for (const [index, delay] of RECONNECT_DELAYS.entries()) {
    await indicator(page, "重连中").waitFor();
    await page.clock.runFor(delay);
    await g.waitForRefusals(index + 1);
  }
  await page.getByTestId("connection-halt").waitFor();
}

describe("the gateway's notices", () => {
  it.each([
    ["shutdown", { reason: hugeWord(HUGE), restartUntil: 0 }, "服务端已关闭(", NOTICE_CHARS],
    ["update.available", { updateAvailable: { version: hugeWord(HUGE) } }, "发现新版本 ", NAME_CHARS],
  ] as const)("%s with a text of a mebibyte of characters: the banner draws a notice's length of it", async (event, payload, head, drawn) => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    g.push(event, payload);
    const banner = page.getByTestId("gateway-banner");
    await banner.waitFor();
    const text = (await banner.textContent()) ?? "";
    expect(text.startsWith(`${head}${"界".repeat(drawn)}…`)).toBe(true);
    expect(text.length).toBeLessThan(drawn + 40);
    await context.close();
  });
});

describe("a refused connect", () => {
  it.each([
    ["kept open by the gateway", { refuseHandshake: "unauthorized: device not paired", keepRefusedOpen: true }, "unauthorized: device not paired"],
    ["of a mebibyte of characters, closed with no close reason", { refuseHandshake: hugeWord(HUGE), refusalCloseReason: "" }, `${hugeWord(NOTICE_CHARS)}…`],
  ] as const)("%s: the attempts run out, the banner gives the reason and 重新连接 connects", async (_case, misbehave, reason) => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    await refuseUntilHalted(page, g, misbehave);
    expect(await page.getByTestId("connection-halt-reason").textContent()).toBe(`网关原因：${reason}`);
    await screenshot(page, `assistant-refused-${"keepRefusedOpen" in misbehave ? "kept-open" : "huge"}`);
    Object.assign(g.misbehave, { refuseHandshake: null, keepRefusedOpen: false, refusalCloseReason: null });
    await page.getByTestId("connection-reconnect").click();
    await page.getByTestId("connection-halt").waitFor({ state: "detached" });
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    await context.close();
  });
});

describe("a command typed while the panel cannot run it", () => {
  it("/steer after the halt: the notice says why, its text stays in the composer and nothing is sent", async () => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    await refuseUntilHalted(page, g, { refuseHandshake: "unauthorized: device not paired" });
    await input(page).fill("/steer 向左转");
    await input(page).press("Enter");
    await page.getByText("Control UI is not connected to the Gateway.").waitFor();
    expect(await input(page).inputValue()).toBe("/steer 向左转");
    expect(g.requests.filter((r) => r.method === "chat.send")).toEqual([]);
    g.misbehave.refuseHandshake = null;
    await page.getByTestId("connection-reconnect").click();
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    expect(await input(page).inputValue()).toBe("/steer 向左转");
    await context.close();
  });
});
