// The assistant in Chromium against the fake gateway, over the ways the gateway connection can
// fail: whatever the way, nothing typed or attached is lost, sent astray or shown as sent when it
// was not, and the panel either recovers on its own or says why it stopped with one action that works.

import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { FAILED_REASON, UPLOAD_CUT_TEXT, UPLOADING_REASON } from "../../src/features/assistant/composer/attachments";
import { KEPT_WAITING, OFFLINE_ATTACHMENTS } from "../../src/features/assistant/composer/send-message";
import { STEP_TIMEOUT_TEXT, type HandshakeStep } from "../../src/features/assistant/gateway/gateway-connection";
import { startFakeGateway, type FakeGateway } from "../fakes/gateway/server.mjs";
import { endpointOf, openAssistant, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

// Each test waits on events only; the limits are wide so that a loaded machine (five to ten times
// slower) does not fail a test that would pass.
vi.setConfig({ testTimeout: 240_000 });
const PATIENCE_MS = 90_000;
/** The page's waits get the wide limit too. */
function patient<T extends { context: BrowserContext }>(opened: T): T {
  opened.context.setDefaultTimeout(PATIENCE_MS);
  return opened;
}

const MAIN = "agent:main:main";
const RECONNECT_DELAYS = [1_000, 2_000, 4_000, 8_000, 15_000];
const indicator = (page: Page, text: string) => page.getByTestId("connection-indicator").filter({ hasText: text });
const sends = (g: FakeGateway) => g.requests.filter((r) => r.method === "chat.send");

/** Opens the connected assistant on the page's clock, with a counter of the sockets the page saw open. */
async function openOnClock(g: FakeGateway, storage: Record<string, string> = {}) {
  const opened = patient(
    await openAssistant(browser(), {
      runtime: { status: "running", endpoint: endpointOf(g) },
      clock: true,
      storage: { "openclaw:active-agent": "main", ...storage },
    }),
  );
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

type FakeHostWindow = { __fakeHost: { setRuntime(p: object): void } };
const input = (page: Page) => page.getByTestId("composer-input");
const chip = (page: Page, status: string) => page.locator(`[data-testid=attachment][data-status=${status}]`);
const waitingEntries = (page: Page) => page.getByTestId("chat-message-view").getByText(/⏳$/);

async function pasteFile(page: Page, name: string, body: string, type: string) {
  await page.evaluate(
    ([fileName, content, mime]) => {
      const data = new DataTransfer();
      data.items.add(new File([content], fileName, { type: mime }));
      document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    },
    [name, body, type],
  );
}

/** Sends what is typed and waits for the notice it gives. */
async function enterAndSee(page: Page, notice: string) {
  await input(page).press("Enter");
  await page.getByText(notice).first().waitFor();
}

describe("an attachment belongs to the gateway that issued it", () => {
  let other: FakeGateway | undefined;
  beforeAll(async () => {
    other = await startFakeGateway({ token: "second-gateway-token-9876543210" });
  });
  afterAll(async () => {
    await other?.stop();
  });

  it("a gateway killed after the upload: the new gateway gets the file uploaded again and its own token, the old one nothing", async () => {
    const g = gateway();
    const b = other!;
    b.reset();
    const { context, page } = await openOnClock(g);
    await pasteFile(page, "周报.pdf", "%PDF-1.4 周报", "application/pdf");
    await chip(page, "uploaded").waitFor();
    expect(g.state.uploads).toHaveLength(1);

    // The gateway dies: every reconnect is refused until the banner.
    g.suspend();
    await indicator(page, "重连中").waitFor();
    await input(page).fill("请看附件");
    await enterAndSee(page, OFFLINE_ATTACHMENTS);
    expect(await input(page).inputValue()).toBe("请看附件");
    for (const delay of RECONNECT_DELAYS) await page.clock.runFor(delay);
    await page.getByTestId("connection-halt").waitFor();

    // 重新连接: the program started a new gateway on a new port with a new token.
    await page.evaluate((endpoint) => (window as unknown as FakeHostWindow).__fakeHost.setRuntime({ status: "running", endpoint }), endpointOf(b));
    b.hold("attachments.upload");
    await page.getByTestId("connection-reconnect").click();
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    // The file goes up again to the new gateway; meanwhile a send waits, saying why.
    await b.waitForHeld("attachments.upload");
    await chip(page, "uploading").waitFor();
    await enterAndSee(page, UPLOADING_REASON);
    expect(await input(page).inputValue()).toBe("请看附件");
    b.release("attachments.upload");
    await chip(page, "uploaded").waitFor();
    await input(page).press("Enter");
    const sent = await b.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ sessionKey: MAIN, message: "请看附件", attachments: ["att-token-1"] });
    expect(b.state.receivedAttachments).toEqual([{ sessionKey: MAIN, message: "请看附件", token: "att-token-1", filename: "周报.pdf" }]);
    expect(b.state.unknownAttachments).toEqual([]);
    expect(b.state.uploads).toEqual([{ filename: "周报.pdf", mime: "application/pdf", size: 15, bytes: 15 }]);
    await page.getByTestId("attachments").waitFor({ state: "detached" });
    expect(sends(g)).toEqual([]);
    expect(sends(b)).toHaveLength(1);
    await context.close();
  });

  it("an upload cut by a lost connection says so with 重试 and 移除, holds the message back, and goes on retry", async () => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    g.hold("attachments.upload");
    await pasteFile(page, "报表.json", '{"rows": 3}', "application/json");
    await g.waitForHeld("attachments.upload");
    g.suspend();
    await chip(page, "failed").waitFor();
    expect(await page.getByTestId("attachment-error").textContent()).toBe(UPLOAD_CUT_TEXT);
    const failed = chip(page, "failed");
    expect(await failed.getByRole("button").allTextContents()).toEqual(["重试", "移除"]);
    await screenshot(page, "composer-upload-cut");
    // A send now keeps text and file, saying why; nothing is queued as text alone.
    await input(page).fill("看看这个报表");
    await enterAndSee(page, FAILED_REASON);
    expect(await input(page).inputValue()).toBe("看看这个报表");
    expect(await page.evaluate(() => localStorage.getItem("openclaw:queue:agent:main:main"))).toBeNull();

    g.release("attachments.upload");
    g.resume();
    await page.clock.runFor(RECONNECT_DELAYS[0]);
    await indicator(page, "已连接").waitFor();
    await failed.getByRole("button", { name: "重试 报表.json" }).click();
    await chip(page, "uploaded").waitFor();
    await input(page).press("Enter");
    const sent = await g.waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ message: "看看这个报表", attachments: ["att-token-2"] });
    expect(g.state.receivedAttachments.map((r: { filename: string }) => r.filename)).toEqual(["报表.json"]);
    await context.close();
  });
});

describe("no typed message is lost offline", () => {
  const SPRING = "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001";

  it("a reload while every handshake is refused: the session of the waiting messages comes back with them and the badge, and what is typed waits there too", async () => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    await page.getByTestId("conversation-row").filter({ hasText: "春季新品文案" }).click();
    await page.getByTestId("picker-session").filter({ hasText: "春季新品文案" }).waitFor();
    g.misbehave.refuseHandshake = "pairing required";
    g.closeAll(1012, "restart");
    await indicator(page, "重连中").waitFor();
    await input(page).fill("刷新前写的");
    await input(page).press("Enter");
    await page.getByText("刷新前写的 ⏳").waitFor();

    await page.reload();
    await page.clock.runFor(50);
    await g.waitForRefusals(2);
    // The waiting session is selected again, with its entry and the badge.
    await page.getByText("刷新前写的 ⏳").waitFor();
    await page.getByText("离线队列 1").waitFor();
    expect(await page.getByTestId("conversation-row").first().getAttribute("data-session-key")).toBe(SPRING);
    await input(page).fill("刷新后写的");
    await input(page).press("Enter");
    await page.getByText("离线队列 2").waitFor();
    expect(await waitingEntries(page).allTextContents()).toEqual(["刷新前写的 ⏳", "刷新后写的 ⏳"]);
    // Text typed and not sent stays in the composer whatever the connection does.
    await input(page).fill("还没发的");
    await screenshot(page, "assistant-reload-refused");

    g.misbehave.refuseHandshake = null;
    for (const delay of RECONNECT_DELAYS) {
      if (await indicator(page, "已连接").count()) break;
      await page.clock.runFor(delay);
    }
    await indicator(page, "已连接").waitFor();
    await g.waitForRequest("chat.send", 2);
    expect(sends(g).map((r) => [r.params.sessionKey, r.params.message])).toEqual([
      [SPRING, "刷新前写的"],
      [SPRING, "刷新后写的"],
    ]);
    expect(await input(page).inputValue()).toBe("还没发的");
    await page.clock.runFor(6_000);
    expect(sends(g)).toHaveLength(2);
    await context.close();
  });

  it("text typed before the first connection stays in the composer when the session is chosen, and goes once sent", async () => {
    const g = gateway();
    g.misbehave.silentHandshake = true;
    const { context, page } = patient(await openAssistant(browser(), { runtime: { status: "running", endpoint: endpointOf(g) }, clock: true, storage: { "openclaw:active-agent": "main" } }));
    await page.clock.runFor(50);
    await g.waitForRequest("connect", 1);
    await page.getByTestId("chat-empty").waitFor();
    await input(page).fill("连上之前写的");
    // The connect gets no answer: the attempt fails, and the chat takes the agent's main session.
    await page.clock.runFor(10_000);
    await page.getByTestId("picker-session").filter({ hasText: "#main" }).waitFor();
    expect(await input(page).inputValue()).toBe("连上之前写的");
    expect(await page.evaluate(() => localStorage.getItem("openclaw:draft:agent:main:main"))).toBe("连上之前写的");
    g.misbehave.silentHandshake = false;
    await page.clock.runFor(RECONNECT_DELAYS[0]);
    await indicator(page, "已连接").waitFor();
    expect(await input(page).inputValue()).toBe("连上之前写的");
    await input(page).press("Enter");
    expect((await g.waitForRequest("chat.send", 1)).params).toMatchObject({ sessionKey: MAIN, message: "连上之前写的" });
    await context.close();
  });

  /** How the gateway is offline while another agent is picked, and how it comes back. */
  const offlineWays: Record<string, { lose(g: FakeGateway): void; restore(g: FakeGateway): void }> = {
    "gone (every socket refused)": { lose: (g) => g.suspend(), restore: (g) => g.resume() },
    "refusing every handshake": {
      lose: (g) => {
        g.misbehave.refuseHandshake = "pairing required";
        g.closeAll(1012, "restart");
      },
      restore: (g) => void (g.misbehave.refuseHandshake = null),
    },
  };

  it.each(Object.keys(offlineWays))(
    "another agent picked while the gateway is %s: its session takes what is typed, and the first agent's waiting messages come back with it",
    async (way) => {
      const g = gateway();
      // On the real clock: the pickers' popovers animate.
      const { context, page } = patient(await openAssistant(browser(), { runtime: { status: "running", endpoint: endpointOf(g) }, storage: { "openclaw:active-agent": "main" } }));
      await indicator(page, "已连接").waitFor();
      await g.waitForRequest("chat.history");
      offlineWays[way].lose(g);
      await page.getByTestId("connection-indicator").and(page.locator(":not([data-status=open])")).waitFor();
      await input(page).fill("给店铺助手的");
      await input(page).press("Enter");
      await page.getByText("给店铺助手的 ⏳").waitFor();

      await page.getByTestId("picker-agent").click();
      await page.getByTestId("picker-agent-panel").getByRole("option", { name: /文案专员/ }).click();
      await page.getByTestId("composer-footer").filter({ hasText: ": writer" }).waitFor();
      expect(await page.getByTestId("queue-badge").count()).toBe(0);
      await input(page).fill("给文案专员的");
      await input(page).press("Enter");
      await page.getByText("给文案专员的 ⏳").waitFor();
      await page.getByText("离线队列 1").waitFor();
      expect(await page.evaluate(() => JSON.parse(localStorage.getItem("openclaw:queue:agent:writer:main") ?? "[]").map((m: { message: string }) => m.message))).toEqual(["给文案专员的"]);

      await page.getByTestId("picker-agent").click();
      await page.getByTestId("picker-agent-panel").getByRole("option", { name: /店铺助手/ }).click();
      await page.getByText("给店铺助手的 ⏳").waitFor();
      await page.getByText("离线队列 1").waitFor();

      offlineWays[way].restore(g);
      // A slow machine may have run out the reconnects meanwhile: then the banner's action brings the connection.
      const back = indicator(page, "已连接").or(page.getByTestId("connection-halt"));
      await back.first().waitFor();
      if (await page.getByTestId("connection-halt").count()) await page.getByTestId("connection-reconnect").click();
      await indicator(page, "已连接").waitFor();
      const sent = await g.waitForRequest("chat.send", 1);
      expect(sent.params).toMatchObject({ sessionKey: MAIN, message: "给店铺助手的" });
      await page.getByText("给店铺助手的 ⏳").waitFor({ state: "detached" });
      await context.close();
    },
  );
});

describe("a send the gateway may still run", () => {
  it("a gateway stopped while the send is out: it waits with its key, and after the gateway goes on nothing runs twice", async () => {
    const g = gateway();
    const { context, page } = await openOnClock(g);
    g.freeze();
    await input(page).fill("停住时发的");
    await input(page).press("Enter");
    await page.clock.runFor(2 * g.tickIntervalMs);
    // No answer: never back in the composer as unsent; it waits, saying why.
    await page.getByText(KEPT_WAITING).waitFor();
    await page.getByText("停住时发的 ⏳").waitFor();
    expect(await input(page).inputValue()).toBe("");

    // SIGCONT: the gateway reads what waited in its socket and runs the send.
    g.thaw();
    await g.waitForRequest("chat.send", 1);
    await page.clock.runFor(RECONNECT_DELAYS[0]);
    await indicator(page, "已连接").waitFor();
    const again = await g.waitForRequest("chat.send", 2);
    const first = sends(g)[0];
    expect(again.params.idempotencyKey).toBe(first.params.idempotencyKey);
    await page.getByText("停住时发的 ⏳").waitFor({ state: "detached" });
    expect((g.state.histories[MAIN] ?? []).filter((r) => r.content === "停住时发的")).toHaveLength(1);
    await context.close();
  });
});
