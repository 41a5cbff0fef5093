// What a visit to the assistant drew is released when the view goes: after the chat tab is
// left for another tab, or the assistant for another view, nothing of the chat (its composer,
// the reply's highlighted code, its diagram) is still held by the page once it has collected
// its garbage, even when one of its buttons was in the middle of a transition as it went (the
// pointer leaving it for the tab or the rail starts one): the kit's interaction library keeps
// such an element, and all around it, in its map of running transitions.

import type { CDPSession, Page } from "playwright-core";
import { expect, it } from "vitest";
import { openConnected, useFakeGateway } from "./assistant-support";
import { usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

declare global {
  interface Window {
    __drawn?: Array<WeakRef<Element>>;
    __transitionRunning?: boolean;
  }
}

/** Sends a message and waits for the demo reply, drawn whole: code highlighted, diagram drawn. */
async function chatWithReply(page: Page) {
  await page.getByTestId("composer-input").fill("帮我看看春季茶礼盒最近 7 天的订单");
  await page.getByTestId("send-button").click();
  await page.getByTestId("tool-chip").first().waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="message-assistant"] [data-testid="caret"]'));
  await page.locator('[data-testid="code-block"] pre[data-highlighted="true"]').waitFor();
  await page.locator('[data-testid="mermaid-diagram"] img').waitFor();
}

/** Holds the chat's elements weakly: the composer, its attachment button, the code and the diagram. */
const holdWeakly = (page: Page) =>
  page.evaluate(() => {
    const selectors = ['[data-testid="composer-input"]', '[data-testid="attachment-button"]', '[data-testid="code-block"]', '[data-testid="mermaid-diagram"] img'];
    window.__drawn = selectors.map((selector) => {
      const element = document.querySelector(selector);
      if (!element) throw new Error(`nothing matches ${selector}`);
      return new WeakRef(element);
    });
  });

/**
 * Starts a long transition of two properties on the composer's attachment button, as the kit's
 * buttons run one (colours and opacity) when the pointer leaves them, and waits until it runs.
 */
async function startTransition(page: Page) {
  await page.evaluate(() => {
    const button = document.querySelector<HTMLElement>('[data-testid="attachment-button"]')!;
    button.addEventListener("transitionrun", () => (window.__transitionRunning = true), { once: true });
    button.style.transition = "opacity 60s linear, color 60s linear";
    // The next frame starts them from the values drawn now.
    requestAnimationFrame(() => {
      button.style.opacity = "0.5";
      button.style.color = "rgb(255, 0, 0)";
    });
  });
  await page.waitForFunction(() => window.__transitionRunning === true);
}

/** After two frames (the release runs on the next one) and a full garbage collection: which of them are still held. */
async function stillHeld(page: Page, cdp: CDPSession): Promise<boolean[]> {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await cdp.send("HeapProfiler.collectGarbage");
  return page.evaluate(() => (window.__drawn ?? []).map((ref) => ref.deref() !== undefined));
}

const leaveChatTab = async (page: Page) => {
  await page.getByTestId("tab-skills").click();
  await page.getByTestId("view-skills").waitFor();
};

const leaveAssistant = async (page: Page) => {
  await page.getByTestId("harness-visit").click();
  await page.getByTestId("copilot-chat-panel").waitFor({ state: "detached" });
};

it.each([
  ["the chat tab is left for another tab", leaveChatTab],
  ["the assistant is left for another view", leaveAssistant],
])("releases the chat's elements when %s", async (_, leave) => {
  gateway().state.autoReply = "demo";
  const { context, page } = await openConnected(browser(), gateway(), { query: "?visits" });
  const cdp = await context.newCDPSession(page);
  await chatWithReply(page);
  await holdWeakly(page);
  expect(await stillHeld(page, cdp)).toEqual([true, true, true, true]);
  await startTransition(page);
  await leave(page);
  expect(await stillHeld(page, cdp)).toEqual([false, false, false, false]);
  await context.close();
});
