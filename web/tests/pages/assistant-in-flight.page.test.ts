// The assistant in Chromium against the fake gateway, with something in flight when things go
// wrong: a "chat.send" without its answer (with or without upload tokens) when the page ends (a
// reload, an ended renderer), when the gateway is stopped, busy or replaced by a new one, or when
// the session changes; a streamed reply when the connection drops. A message that has left the
// composer is kept until the gateway has taken it, is shown waiting meanwhile, and runs once (the
// gateway recognises a repeat of its idempotency key), whether it left from the composer or was sent
// again (regenerate, edit and resend); a reply cut off says so, and so does a tool call running then;
// files attached but not sent say so after a reload.

import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { CUT_TEXT } from "../../src/features/assistant/chat/render/bubbles/MessageBubble";
import { TOOL_CUT_TEXT } from "../../src/features/assistant/chat/render/tools/ToolCard";
import { NOT_SENT_TEXT } from "../../src/features/assistant/composer/unsent-attachments";
import { STALE_ATTACHMENTS_TEXT } from "../../src/features/assistant/queue/offline-queue";
import { playEvents, replyEvents } from "../fakes/gateway/chat-streams.mjs";
import { startFakeGateway, type FakeGateway } from "../fakes/gateway/server.mjs";
import { endpointOf, openAssistant, openConnected, useFakeGateway } from "./assistant-support";
import { emitHostEvent, screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

// Waits follow events; the limits are wide so that a loaded machine does not fail a passing test.
vi.setConfig({ testTimeout: 240_000 });
const PATIENCE_MS = 90_000;

const MAIN = "agent:main:main";
const SPRING = "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001";

interface Opened {
  context: BrowserContext;
  page: Page;
}

async function open(g: FakeGateway): Promise<Opened> {
  const opened = await openConnected(browser(), g, { storage: { "openclaw:active-agent": "main" } });
  opened.context.setDefaultTimeout(PATIENCE_MS);
  await g.waitForRequest("chat.history");
  return opened;
}

const input = (page: Page) => page.getByTestId("composer-input");
const indicator = (page: Page, text: string) => page.getByTestId("connection-indicator").filter({ hasText: text });
const waitingEntry = (page: Page, text: string) => page.getByTestId("chat-message-view").getByText(`${text} ⏳`, { exact: true });

/** The chat lists the message once, as the gateway's history has it (not also as a local copy, nor folded as a repeat). */
async function listedOnce(page: Page, text: string) {
  await page.waitForFunction((wanted) => {
    const rows = [...document.querySelectorAll('[data-testid="chat-message-view"] [data-testid="message-user"]')].filter(
      (row) => row.querySelector('[data-testid="bubble"]')?.textContent === wanted,
    );
    return rows.length === 1 && !rows[0].getAttribute("data-message-id")!.startsWith("user_local_") && !rows[0].querySelector('[data-testid="fold-badge"]');
  }, text);
}

/** Types a message and sends it with Enter: the composer empties and the message shows as sent (not waiting). */
async function sendTyped(page: Page, text: string) {
  await input(page).fill(text);
  await input(page).press("Enter");
  await page.getByTestId("message-user").getByText(text, { exact: true }).waitFor();
  expect(await input(page).inputValue()).toBe("");
}

/** Pastes a file into the composer and waits until it is uploaded. */
async function attach(page: Page) {
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["%PDF-1.4 报价"], "报价.pdf", { type: "application/pdf" }));
    document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await page.locator("[data-testid=attachment][data-status=uploaded]").waitFor();
}

/** What reached the gateway of a message: its "chat.send" requests and the runs it made of them. */
function delivery(g: FakeGateway, text: string) {
  const sends = g.requests.filter((r) => r.method === "chat.send" && r.params.message === text);
  const runs = Object.values((g.state.runs ?? {}) as Record<string, { message: string }>).filter((run) => run.message === text);
  const recorded = Object.values(g.state.histories as Record<string, Array<{ role: string; content: unknown }>>)
    .flat()
    .filter((record) => record.role === "user" && record.content === text);
  return { keys: [...new Set(sends.map((r) => r.params.idempotencyKey))], sends, runs: runs.length, recorded: recorded.length };
}

type FakeHostWindow = { __fakeHost: { setRuntime(p: object): void } };

/** How the page that sent ends before the answer; resolves to the page that takes its place. */
const pageEnds: Record<string, (opened: Opened) => Promise<Page>> = {
  "the page reloads": async ({ page }) => {
    await page.reload();
    return page;
  },
  // The renderer dies; the view loads the page again in a new one (same profile, same storage).
  "the web process ends": async ({ context, page }) => {
    const url = page.url();
    const crashed = new Promise<void>((resolve) => page.once("crash", () => resolve()));
    const cdp = await context.newCDPSession(page);
    void cdp.send("Page.crash").catch(() => undefined);
    await crashed;
    const next = await context.newPage();
    await next.goto(url);
    return next;
  },
};

/**
 * What the gateway does with the send when the page ends, and how it goes on: it never gets to
 * read it (stopped, then going on: it runs what waited in its socket), or it runs it and its
 * answer is slow. Either way the replies of "chat.send" are held from then on, so that the new
 * page shows the message waiting until the test lets the answers go.
 */
const gatewayStates: Record<string, { before(g: FakeGateway): void; sent(g: FakeGateway): Promise<unknown>; after(g: FakeGateway): void }> = {
  "stopped (SIGSTOP)": {
    before: (g) => g.freeze(),
    // The request is in the stopped gateway's socket.
    sent: (g) => g.waitForWaitingRequests("chat.send"),
    after: (g) => {
      g.hold("chat.send");
      g.thaw();
    },
  },
  "busy (its answer is slow)": {
    before: (g) => g.hold("chat.send"),
    sent: (g) => g.waitForHeld("chat.send"),
    after: () => undefined,
  },
};

const cases = Object.keys(pageEnds).flatMap((end) => Object.keys(gatewayStates).map((state) => [end, state] as const));

describe("a message whose send is out when the page ends", () => {
  it.each(cases)("%s while the gateway is %s: the message comes back waiting and runs once", async (end, state) => {
    const g = gateway();
    const opened = await open(g);
    const text = `发出后${end === "the page reloads" ? "刷新" : "崩溃"}的`;
    gatewayStates[state].before(g);
    await sendTyped(opened.page, text);
    await gatewayStates[state].sent(g);

    const page = await pageEnds[end](opened);
    gatewayStates[state].after(g);
    // The new page shows it waiting, with the badge, and sends it again with its key.
    await waitingEntry(page, text).waitFor();
    await page.getByTestId("queue-badge").filter({ hasText: "离线队列 1" }).waitFor();
    await indicator(page, "已连接").waitFor();
    await g.waitForHeld("chat.send", 2);
    await screenshot(page, `assistant-in-flight-${end === "the page reloads" ? "reload" : "crash"}-${state.split(" ")[0]}`);
    g.release("chat.send");
    await waitingEntry(page, text).waitFor({ state: "detached" });
    await page.getByTestId("queue-badge").waitFor({ state: "detached" });
    await listedOnce(page, text);

    const { keys, sends, runs, recorded } = delivery(g, text);
    expect(sends).toHaveLength(2);
    expect(keys).toHaveLength(1);
    expect([runs, recorded]).toEqual([1, 1]);
    expect(await page.evaluate(() => localStorage.getItem("openclaw:queue:agent:main:main"))).toBeNull();
    expect(await input(page).inputValue()).toBe("");
    await opened.context.close();
  });

  it("a message with an uploaded file, the page reloaded before the busy gateway answered: it goes again with its file's token, which the gateway takes once", async () => {
    const g = gateway();
    const { context, page } = await open(g);
    await attach(page);
    g.hold("chat.send");
    await sendTyped(page, "请看报价");
    await g.waitForHeld("chat.send");
    await page.reload();
    await waitingEntry(page, "请看报价").waitFor();
    await g.waitForHeld("chat.send", 2);
    g.release("chat.send");
    await waitingEntry(page, "请看报价").waitFor({ state: "detached" });
    const { sends, keys, runs } = delivery(g, "请看报价");
    expect(sends.map((r) => r.params.attachments)).toEqual([["att-token-1"], ["att-token-1"]]);
    expect([keys.length, runs]).toEqual([1, 1]);
    expect(g.state.receivedAttachments).toEqual([{ sessionKey: MAIN, message: "请看报价", token: "att-token-1", filename: "报价.pdf" }]);
    await context.close();
  });
});

describe("a message whose send is out when a new gateway takes over", () => {
  let next: FakeGateway | undefined;
  beforeAll(async () => {
    next = await startFakeGateway({ token: "next-gateway-token-5566778899" });
  });
  afterAll(async () => {
    await next?.stop();
  });

  it.each([
    ["text only: it goes to the new gateway once", false],
    ["with a file uploaded to the stopped one: its token never goes to the new gateway; it waits among the failed messages with the reason, and 重试 sends the text once", true],
  ])("the gateway stopped, the page reloaded, then a new gateway with a new token; %s", async (_case, withFile) => {
    const g = gateway();
    const b = next!;
    b.reset();
    const opened = await open(g);
    const text = withFile ? "附件换网关前发的" : "换网关前发的";
    if (withFile) await attach(opened.page);
    g.freeze();
    await sendTyped(opened.page, text);
    const page = await pageEnds["the page reloads"](opened);
    // The reloaded page tries the stopped gateway; the program starts a new one and says so.
    await g.waitForAttempts(2);
    await page.evaluate((endpoint) => (window as unknown as FakeHostWindow).__fakeHost.setRuntime({ status: "running", endpoint }), endpointOf(b));
    b.hold("chat.send");
    await emitHostEvent(page, "openclaw-restarted", null);
    if (withFile) {
      const letter = page.getByTestId("dead-letter").filter({ hasText: text });
      await letter.waitFor();
      expect(await letter.getByTitle(STALE_ATTACHMENTS_TEXT).count()).toBe(1);
      expect(delivery(b, text).sends).toEqual([]);
      await screenshot(page, "assistant-in-flight-new-gateway-file");
      await letter.getByRole("button", { name: "重试" }).click();
    }
    await waitingEntry(page, text).waitFor();
    await b.waitForHeld("chat.send");
    b.release("chat.send");
    await waitingEntry(page, text).waitFor({ state: "detached" });
    await listedOnce(page, text);
    const { sends, runs, recorded } = delivery(b, text);
    expect(sends.map((r) => r.params.attachments)).toEqual([undefined]);
    expect([runs, recorded]).toEqual([1, 1]);
    expect(b.state.unknownAttachments).toEqual([]);
    // The stopped gateway, ended by the program, never got to run it.
    expect(g.requests.filter((r) => r.method === "chat.send")).toEqual([]);
    await opened.context.close();
  });
});

describe("a message whose send is out when the session changes", () => {
  const row = (page: Page, key: string) => page.locator(`[data-testid="conversation-row"][data-session-key="${key}"]`);
  const stored = (page: Page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]").map((m: { message: string }) => m.message), `openclaw:queue:${MAIN}`);
  /** How its send ends while another session is shown: answered (its stored copy goes), or without an answer (the connection drops). */
  const outcomes: Record<string, { end(g: FakeGateway, page: Page): Promise<void>; waitsThere: boolean }> = {
    "the gateway answers": {
      end: async (g, page) => {
        g.release("chat.send");
        await page.waitForFunction((key) => localStorage.getItem(key) === null, `openclaw:queue:${MAIN}`);
      },
      waitsThere: false,
    },
    "the connection drops": {
      end: async (g, page) => {
        g.closeAll(1012, "restart");
        await indicator(page, "重连中").waitFor();
        await indicator(page, "已连接").waitFor();
        expect(await stored(page)).toEqual(["切走前发的"]);
      },
      waitsThere: true,
    },
  };

  it.each(Object.keys(outcomes))("%s meanwhile: back in its session it waits only when unanswered, and runs once", async (outcome) => {
    const g = gateway();
    const { context, page } = await open(g);
    g.hold("chat.send");
    await sendTyped(page, "切走前发的");
    await g.waitForHeld("chat.send");
    await row(page, SPRING).click();
    await row(page, SPRING).and(page.locator("[aria-current=true]")).waitFor();
    await outcomes[outcome].end(g, page);
    // Nothing of it shows in the other session.
    expect(await page.getByTestId("chat-message-view").getByText("切走前发的").count()).toBe(0);
    expect(await page.getByTestId("queue-badge").count()).toBe(0);

    // (Its first message may have given it its title meanwhile.)
    await row(page, MAIN).click();
    await row(page, MAIN).and(page.locator("[aria-current=true]")).waitFor();
    if (outcomes[outcome].waitsThere) {
      await waitingEntry(page, "切走前发的").waitFor();
      // (The first held answer is the one the dropped connection never got.)
      await g.waitForHeld("chat.send", 2);
      g.release("chat.send");
      await waitingEntry(page, "切走前发的").waitFor({ state: "detached" });
    }
    await page.getByTestId("chat-message-view").getByText("切走前发的", { exact: true }).waitFor();
    const { sends, keys, runs } = delivery(g, "切走前发的");
    expect(sends).toHaveLength(outcomes[outcome].waitsThere ? 2 : 1);
    expect([keys.length, runs]).toEqual([1, 1]);
    expect(await page.evaluate((key) => localStorage.getItem(key), `openclaw:queue:${MAIN}`)).toBeNull();
    expect(await page.evaluate((key) => localStorage.getItem(key), `openclaw:queue:${SPRING}`)).toBeNull();
    await context.close();
  });
});

describe("a reply the connection drops under", () => {
  /** How the connection goes: the gateway dies, it stops (its silence gives the connection up), or the connection just drops. */
  const losses: Record<string, { shot: string; lose(g: FakeGateway, page: Page): Promise<void>; back(g: FakeGateway): void }> = {
    "the gateway dies": {
      shot: "dead",
      lose: async (g) => g.suspend(),
      back: (g) => g.resume(),
    },
    "the gateway stops (its silence gives the connection up)": {
      shot: "stopped",
      lose: async (g, page) => {
        g.freeze();
        await page.clock.runFor(2 * g.tickIntervalMs);
      },
      back: (g) => g.thaw(),
    },
    "the connection drops (the gateway goes on)": {
      shot: "dropped",
      lose: async (g) => g.closeAll(1012, "restart"),
      back: () => undefined,
    },
  };
  /** What was on screen of the reply: text being written, or only the placeholder of a send the gateway took. */
  const shown: Record<string, { text: string | null }> = {
    "a reply with text": { text: "第一段回答已经到了" },
    "an awaited reply (no text yet)": { text: null },
  };
  const rows = Object.keys(losses).flatMap((loss) => Object.keys(shown).map((what) => [what, loss] as const));

  it.each(rows)("%s when %s: it is marked as cut at once, not as being written, and the mark stays after the next connection", async (what, loss) => {
    const g = gateway();
    const opened = await openAssistant(browser(), { runtime: { status: "running", endpoint: endpointOf(g) }, clock: true, storage: { "openclaw:active-agent": "main" } });
    const { context, page } = opened;
    context.setDefaultTimeout(PATIENCE_MS);
    await page.clock.runFor(50);
    await indicator(page, "已连接").waitFor();
    await g.waitForRequest("chat.history");
    await sendTyped(page, "写一段介绍");
    const runId = (await g.waitForRequest("chat.send")).params.idempotencyKey as string;
    const text = shown[what].text;
    if (text) {
      await playEvents(g, replyEvents({ sessionKey: MAIN, runId, text, deltas: 1, lifecycle: false }).slice(0, 1)).done;
      await page.getByText("正在生成…").waitFor();
    } else {
      await page.getByTestId("pending-pill").waitFor();
    }
    await page.getByTestId("abort-button").waitFor();

    await losses[loss].lose(g, page);
    const reply = page.getByTestId("message-assistant").filter({ has: page.getByTestId("reply-cut") });
    await reply.waitFor();
    expect(await page.getByTestId("reply-cut").textContent()).toBe(CUT_TEXT);
    expect(await page.getByText("正在生成…").count()).toBe(0);
    expect(await page.getByTestId("pending-pill").count()).toBe(0);
    expect(await page.getByTestId("abort-button").count()).toBe(0);
    await page.getByTestId("send-button").waitFor();
    if (text) expect(await reply.textContent()).toContain(text);
    await screenshot(page, `assistant-reply-cut-${text ? "text" : "placeholder"}-${losses[loss].shot}`);

    // The next connection's history does not hold the reply: the mark stays.
    losses[loss].back(g);
    const loads = g.requests.filter((r) => r.method === "chat.history").length;
    await page.clock.runFor(1_000);
    await indicator(page, "已连接").waitFor();
    await g.waitForRequest("chat.history", loads + 1);
    // The history has come in (the local message gave way to the gateway's record of it).
    await page.locator('[data-testid="message-user"][data-message-id="u_1"]').waitFor();
    expect(await page.getByTestId("reply-cut").count()).toBe(1);
    await context.close();
  });
});

describe("a message sent again whose send is out when the page reloads", () => {
  const EXCHANGE = [
    { id: "u1", role: "user", content: "写三条标题" },
    { id: "a1", role: "assistant", runId: "r1", content: "一、二、三" },
  ];
  /** How the message is sent again from the chat, and the text that goes. */
  const sendsAgain: Record<string, { text: string; act(page: Page): Promise<void> }> = {
    regenerate: {
      text: "写三条标题",
      act: async (page) => {
        const reply = page.locator('[data-message-id="a1"]');
        await reply.hover();
        await reply.getByTestId("action-regenerate").click();
      },
    },
    "edit and resend": {
      text: "写五条标题",
      act: async (page) => {
        const question = page.locator('[data-message-id="u1"]');
        await question.hover();
        await question.getByTestId("action-edit").click();
        await page.getByRole("textbox").filter({ hasText: "写三条标题" }).fill("写五条标题");
        await page.getByRole("button", { name: "保存并重发" }).click();
      },
    },
  };

  it.each(Object.keys(sendsAgain))("%s, the page reloaded before the busy gateway answered: the message comes back waiting and runs once", async (kind) => {
    const g = gateway();
    g.state.histories[MAIN] = EXCHANGE.map((record) => ({ ...record }));
    const { context, page } = await open(g);
    await page.locator('[data-message-id="a1"]').waitFor();
    g.hold("chat.send");
    const { text, act } = sendsAgain[kind];
    await act(page);
    await g.waitForHeld("chat.send");
    await page.reload();
    await waitingEntry(page, text).waitFor();
    await page.getByTestId("queue-badge").filter({ hasText: "离线队列 1" }).waitFor();
    await g.waitForHeld("chat.send", 2);
    await screenshot(page, `assistant-in-flight-reload-${kind === "regenerate" ? "regenerate" : "edit"}`);
    g.release("chat.send");
    await waitingEntry(page, text).waitFor({ state: "detached" });
    const { sends, keys, runs } = delivery(g, text);
    expect([sends.length, keys.length, runs]).toEqual([2, 1, 1]);
    expect(await page.evaluate(() => localStorage.getItem("openclaw:queue:agent:main:main"))).toBeNull();
    await context.close();
  });
});

describe("attachments not sent when the page reloads", () => {
  it("come back saying they were not sent, with 移除, and the text stays in the input", async () => {
    const g = gateway();
    const { context, page } = await open(g);
    await attach(page);
    await input(page).fill("请看报价");
    await page.reload();
    await indicator(page, "已连接").waitFor();
    const chip = page.getByTestId("attachment");
    await chip.filter({ hasText: "报价.pdf" }).waitFor();
    expect(await chip.getAttribute("data-status")).toBe("failed");
    expect(await chip.getByTestId("attachment-error").textContent()).toBe(NOT_SENT_TEXT);
    expect(await input(page).inputValue()).toBe("请看报价");
    await screenshot(page, "assistant-attachment-not-sent-after-reload");
    await chip.getByRole("button", { name: "移除 报价.pdf" }).click();
    await chip.waitFor({ state: "detached" });
    await input(page).press("Enter");
    await page.getByTestId("message-user").getByText("请看报价", { exact: true }).waitFor();
    expect(delivery(g, "请看报价").sends.map((r) => r.params.attachments)).toEqual([undefined]);
    await context.close();
  });
});

describe("a tool call running when the connection drops", () => {
  it("is marked cut like the reply, and its card keeps what it had", async () => {
    const g = gateway();
    const { context, page } = await open(g);
    await sendTyped(page, "查一下订单");
    const runId = (await g.waitForRequest("chat.send")).params.idempotencyKey as string;
    const tool = (phase: string, data: Record<string, unknown>) => ({ event: "agent", payload: { runId, seq: 1, stream: "tool", sessionKey: MAIN, ts: 1, data: { phase, toolCallId: "t1", name: "orders.query", ...data } } });
    await playEvents(g, [tool("start", { args: { query: "近7天" } }), ...replyEvents({ sessionKey: MAIN, runId, text: "正在查", deltas: 1, lifecycle: false }).slice(0, 1)]).done;
    const card = page.getByTestId("tool-card");
    await card.filter({ has: page.locator('[aria-label="running"]') }).waitFor();
    await card.getByTestId("tool-chip").click();
    await card.getByTestId("tool-args").waitFor();
    g.closeAll(1012, "restart");
    await page.locator('[data-testid="tool-card"][data-status="cut"]').waitFor();
    expect(await card.getByTestId("tool-cut-line").textContent()).toBe(TOOL_CUT_TEXT);
    expect(await card.getByTestId("tool-args").count()).toBe(1);
    expect(await page.getByTestId("reply-cut").textContent()).toBe(CUT_TEXT);
    await screenshot(page, "assistant-tool-cut");
    await context.close();
  });
});
