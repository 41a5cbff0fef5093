// The assistant's composer in Chromium against the fake gateway: keyboard and
// input-method composition, mentions and slash completion, paste and drop, and
// the offline round trip (messages typed while the gateway is gone arrive once,
// in order, with their original idempotency keys).

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FAILED_REASON } from "../../src/features/assistant/composer/attachments";
import { OFFLINE_ATTACHMENTS } from "../../src/features/assistant/composer/send-message";
import { GatewayError } from "../fakes/gateway/server.mjs";
import { openConnected, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const input = (page: Page) => page.getByTestId("composer-input");
const sends = () => gateway().requests.filter((r) => r.method === "chat.send");

async function openComposer(options: Parameters<typeof openConnected>[2] = {}) {
  const opened = await openConnected(browser(), gateway(), { storage: { "openclaw:active-agent": "main" }, ...options });
  await gateway().waitForRequest("chat.history", 1);
  await input(opened.page).click();
  return opened;
}

/** The gateway goes away and two messages are typed: both wait in the queue of the main session. */
async function queueTwoWhileGone(page: Page) {
  gateway().suspend();
  await page.getByTestId("connection-indicator").filter({ hasText: "重连中" }).waitFor();
  for (const text of ["离线第一条", "离线第二条"]) {
    await input(page).fill(text);
    await page.keyboard.press("Enter");
  }
  await page.getByText("离线队列 2").waitFor();
}

describe("keyboard", () => {
  it("sends with Enter, breaks lines with Shift+Enter, and ignores Enter while a composition runs", async () => {
    const { context, page } = await openComposer();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "ni", selectionStart: 2, selectionEnd: 2 });
    await page.keyboard.press("Enter");
    await cdp.send("Input.insertText", { text: "你" });
    await page.keyboard.type("好");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("第二行");
    expect(await input(page).inputValue()).toBe("你好\n第二行");
    expect(sends()).toEqual([]);
    await page.keyboard.press("Enter");
    const sent = await gateway().waitForRequest("chat.send", 1);
    expect(sent.params.message).toBe("你好\n第二行");
    await page.waitForFunction(() => (document.querySelector("[data-testid=composer-input]") as HTMLTextAreaElement).value === "");
    await page.keyboard.press("ArrowUp");
    expect(await input(page).inputValue()).toBe("你好\n第二行");
    await context.close();
  });

  it("picks a mention with the arrows and Enter, and completes a slash command with Tab", async () => {
    const { context, page } = await openComposer();
    await page.keyboard.type("请 @");
    await page.getByTestId("mention-list").waitFor();
    await screenshot(page, "composer-mentions");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    expect(await input(page).inputValue()).toBe("请 @writer ");
    await page.getByTestId("mention-list").waitFor({ state: "detached" });
    await input(page).fill("/");
    await page.getByTestId("slash-list").waitFor();
    await page.getByText("/weather").waitFor();
    await screenshot(page, "composer-slash-list");
    await page.keyboard.type("com");
    await page.keyboard.press("Tab");
    expect(await input(page).inputValue()).toBe("/compact ");
    expect(sends()).toEqual([]);
    await context.close();
  });
});

describe("paste and drop", () => {
  it("uploads a pasted file and quotes dropped paths at the caret", async () => {
    const { context, page } = await openComposer();
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["# 备注\n"], "notes.md", { type: "text/markdown" }));
      data.items.add(new File(["PK"], "bundle.zip", { type: "application/zip" }));
      document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.locator("[data-testid=attachment][data-status=uploaded]").waitFor();
    await page.getByText("不支持的 MIME: application/zip").waitFor();
    expect(gateway().state.uploads).toEqual([{ filename: "notes.md", mime: "text/markdown", size: 9, bytes: 9 }]);

    await page.keyboard.type("看看 ");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/uri-list", "file:///home/lee/My%20Notes/it's.md\nfile:///tmp/b.txt");
      document.querySelector("[data-testid=chat-composer]")!.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => (document.querySelector("[data-testid=composer-input]") as HTMLTextAreaElement).value.includes("b.txt"));
    expect(await input(page).inputValue()).toBe("看看 '/home/lee/My Notes/it'\\''s.md' '/tmp/b.txt' ");
    // The refused file holds the message back until it is removed.
    await page.keyboard.press("Enter");
    await page.getByText(FAILED_REASON).waitFor();
    expect(sends()).toEqual([]);
    await page.getByRole("button", { name: "移除 bundle.zip" }).click();
    await input(page).press("Enter");
    const sent = await gateway().waitForRequest("chat.send", 1);
    expect(sent.params.attachments).toEqual(["att-token-1"]);
    await context.close();
  });
});

describe("attachments", () => {
  it("lets Enter wait for an attachment still uploading, then sends it with the message", async () => {
    const { context, page } = await openComposer();
    gateway().hold("attachments.upload");
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["%PDF-1.4"], "周报.pdf", { type: "application/pdf" }));
      document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await gateway().waitForHeld("attachments.upload");
    await input(page).fill("请看附件");
    await page.keyboard.press("Enter");
    expect(await page.getByTestId("send-button").getAttribute("title")).toBe("附件上传中…");
    expect(await input(page).inputValue()).toBe("请看附件");
    expect(await page.locator("[data-testid=attachment]").getAttribute("data-status")).toBe("uploading");

    gateway().release("attachments.upload");
    await page.locator("[data-testid=attachment][data-status=uploaded]").waitFor();
    await page.keyboard.press("Enter");
    const sent = await gateway().waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ message: "请看附件", attachments: ["att-token-1"] });
    await page.getByTestId("attachments").waitFor({ state: "detached" });
    expect(sends()).toHaveLength(1);
    await context.close();
  });
});

describe("many attachments", () => {
  it.each([
    [32, { width: 1280, height: 800 }],
    [60, { width: 1280, height: 800 }],
    [32, { width: 900, height: 560 }],
    [60, { width: 900, height: 560 }],
  ])("%i files at %o: the list scrolls on its own and the text field and send button stay in the window", async (count, viewport) => {
    const { context, page } = await openComposer({ viewport });
    await page.evaluate((n) => {
      const data = new DataTransfer();
      for (let i = 1; i <= n; i++) data.items.add(new File([`note ${i}`], `附件-${String(i).padStart(2, "0")}.txt`, { type: "text/plain" }));
      document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, count);
    await page.waitForFunction((n) => document.querySelectorAll("[data-testid=attachment][data-status=uploaded]").length === n, count);
    const list = page.getByTestId("attachments");
    const { scrolls, listHeight } = await list.evaluate((el) => ({ scrolls: el.scrollHeight > el.clientHeight, listHeight: el.clientHeight }));
    expect(scrolls).toBe(true);
    expect(listHeight).toBeLessThanOrEqual(120);
    for (const id of ["composer-input", "send-button", "attachment-button"]) {
      const box = (await page.getByTestId(id).boundingBox())!;
      expect(box.y).toBeGreaterThanOrEqual(0);
      expect(box.y + box.height).toBeLessThanOrEqual(viewport.height);
    }
    // The conversation keeps room of its own above the composer.
    const view = (await page.getByTestId("chat-message-view").boundingBox())!;
    expect(view.height).toBeGreaterThan(viewport.height / 4);
    await screenshot(page, `composer-${count}-attachments-${viewport.width}`);
    // The last file is reached by scrolling the list, and the message goes with all of them.
    await list.getByText(`附件-${count}.txt`).scrollIntoViewIfNeeded();
    await input(page).fill("这些附件");
    await page.keyboard.press("Enter");
    const sent = await gateway().waitForRequest("chat.send", 1);
    expect(sent.params.attachments).toHaveLength(count);
    await context.close();
  });
});

describe("attachments while the gateway is gone", () => {
  it("keeps a message with an attachment in the composer with the reason, and sends both together once connected", async () => {
    const { context, page } = await openComposer();
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["%PDF-1.4"], "周报.pdf", { type: "application/pdf" }));
      document.querySelector("[data-testid=composer-input]")!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.locator("[data-testid=attachment][data-status=uploaded]").waitFor();
    gateway().suspend();
    await page.getByTestId("connection-indicator").filter({ hasText: "重连中" }).waitFor();
    await input(page).fill("请看附件");
    await page.keyboard.press("Enter");
    await page.getByText(OFFLINE_ATTACHMENTS).waitFor();
    await screenshot(page, "composer-offline-attachment");
    // Nothing queued, nothing shown as waiting: the text and the file stay where they were added.
    expect(await input(page).inputValue()).toBe("请看附件");
    expect(await page.locator("[data-testid=attachment][data-status=uploaded]").count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("openclaw:queue:agent:main:main"))).toBeNull();
    expect(await page.getByTestId("queue-badge").count()).toBe(0);

    gateway().resume();
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor({ timeout: 30_000 });
    await input(page).press("Enter");
    const sent = await gateway().waitForRequest("chat.send", 1);
    expect(sent.params).toMatchObject({ message: "请看附件", attachments: ["att-token-1"] });
    await page.getByTestId("attachments").waitFor({ state: "detached" });
    // The next message goes alone.
    await input(page).fill("下一条");
    await page.keyboard.press("Enter");
    const next = await gateway().waitForRequest("chat.send", 2);
    expect(next.params.message).toBe("下一条");
    expect(next.params.attachments).toBeUndefined();
    expect(sends()).toHaveLength(2);
    await context.close();
  });
});

describe("waiting messages", () => {
  const waiting = (page: Page) => page.getByTestId("chat-message-view").getByText(/⏳$/);

  it("stay in the chat when another session is selected and this one again, and go once each", async () => {
    const { context, page } = await openComposer();
    await queueTwoWhileGone(page);
    await page.getByTestId("conversation-row").filter({ hasText: "春季新品文案" }).click();
    await page.getByTestId("picker-session").filter({ hasText: "春季新品文案" }).waitFor();
    expect(await waiting(page).count()).toBe(0);
    await page.getByTestId("conversation-row").filter({ hasText: "#main" }).click();
    await page.getByText("离线队列 2").waitFor();
    await page.getByText("离线第二条 ⏳").waitFor();
    expect(await waiting(page).allTextContents()).toEqual(["离线第一条 ⏳", "离线第二条 ⏳"]);
    await screenshot(page, "composer-waiting-after-switch");

    gateway().resume();
    await gateway().waitForRequest("chat.send", 2);
    await page.getByText("离线第二条 ⏳").waitFor({ state: "detached" });
    expect(sends().map((r) => r.params.message)).toEqual(["离线第一条", "离线第二条"]);
    await context.close();
  });

  it("are shown again after a reload while they wait in the stored queue", async () => {
    const { context, page } = await openComposer();
    await queueTwoWhileGone(page);
    // Back, but every send is refused for now: the messages keep waiting.
    gateway().handle("chat.send", () => {
      throw new GatewayError("queue backend busy");
    });
    gateway().resume();
    await page.reload();
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await page.getByText("离线队列 2").waitFor();
    await page.getByText("离线第二条 ⏳").waitFor();
    expect(await waiting(page).allTextContents()).toEqual(["离线第一条 ⏳", "离线第二条 ⏳"]);
    await context.close();
  });
});

describe("offline queue", () => {
  it("keeps two messages while the gateway is gone and sends both once, in order, with their keys", async () => {
    const { context, page } = await openComposer();
    await queueTwoWhileGone(page);
    await page.getByText("离线第二条 ⏳").waitFor();
    await screenshot(page, "composer-offline-queue");
    const queued = await page.evaluate(() => JSON.parse(localStorage.getItem("openclaw:queue:agent:main:main") ?? "[]") as Array<{ message: string; idempotencyKey: string }>);
    expect(queued.map((m) => m.message)).toEqual(["离线第一条", "离线第二条"]);

    gateway().resume();
    await gateway().waitForRequest("chat.send", 2);
    await page.getByText("离线队列 2").waitFor({ state: "detached" });
    expect(await page.evaluate(() => localStorage.getItem("openclaw:queue:agent:main:main"))).toBeNull();
    expect(sends().map((r) => [r.params.message, r.params.idempotencyKey])).toEqual(queued.map((m) => [m.message, m.idempotencyKey]));
    // Taken by the gateway: the messages show as sent, without the "⏳".
    await page.getByText("离线第二条 ⏳").waitFor({ state: "detached" });
    await page.getByText("离线第二条", { exact: true }).waitFor();
    await context.close();
  });
});
