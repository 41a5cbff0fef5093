// The assistant's chat in the real program: a message sent from the composer is
// answered by the stand-in gateway's scripted reply, streamed into the message view
// with its thinking, a tool card, highlighted code, a diagram and a table (WebKit).
import { test } from "node:test";
import assert from "node:assert/strict";
import { startStandinProgram } from "./standins.mjs";
import { has, screenshot } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
// The message list ends in view: its last row (the reply's tool cards) is shown to its bottom, and from its
// top unless it is taller than the list.
const LAST_ROW_IN_VIEW = `
  const list = document.querySelector('[data-testid="message-list-plain"]');
  const last = list && list.firstElementChild && list.firstElementChild.lastElementChild;
  if (!last || !last.querySelector('[data-testid="tool-chip"]')) return false;
  const view = list.getBoundingClientRect();
  const row = last.getBoundingClientRect();
  return row.bottom <= view.bottom + 1 && row.bottom > view.top && (row.top >= view.top - 1 || row.height > view.height);`;
const DIAGRAM_DRAWN = "const img = document.querySelector('[data-testid=\"mermaid-diagram\"] img'); return !!img && img.complete && img.naturalHeight > 0";


test("a message sent in the copilot chat gets a streamed reply with a tool card, code and a diagram", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  try {
    const { app } = run;
    await app.waitFor(has('[data-testid="site-manage-btn"]'), { timeoutMs: 60_000 });
    await app.click(await app.findElement('[data-testid="site-manage-btn"]'));
    await app.waitFor(has('button[data-workspace="copilot"]'));
    await app.click(await app.findElement('button[data-workspace="copilot"]'));
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has('[data-testid="chat-empty-state"], [data-testid="chat-message-view"] [data-message-id]'), { timeoutMs: 60_000 });

    await app.type(await app.findElement('[data-testid="composer-input"]'), "帮我看看春季茶礼盒最近 7 天的订单");
    await app.click(await app.findElement('[data-testid="send-button"]'));

    // The reply streams in: first the tool card, then text that ends with a diagram.
    await app.waitFor(has('[data-testid="tool-chip"]'), { timeoutMs: 60_000 });
    await app.waitFor(has('[data-testid="message-assistant"] [data-testid="thinking-block"]'), { timeoutMs: 60_000 });
    await app.waitFor("return !document.querySelector('[data-testid=\"message-assistant\"] [data-testid=\"caret\"]')", { timeoutMs: 60_000 });
    await app.waitFor(has('[data-testid="code-block"] pre[data-highlighted="true"]'), { timeoutMs: 60_000 });
    await app.waitFor(DIAGRAM_DRAWN, { timeoutMs: 60_000 });
    // Highlighted code and the diagram grew the reply after it had scrolled: the view followed to the end.
    await app.waitFor(LAST_ROW_IN_VIEW, { timeoutMs: 30_000 });
    assert.equal(await app.execute("return document.querySelectorAll('[data-testid=\"message-user\"]').length"), 1);
    await app.execute("document.querySelector('[data-testid=\"tool-chip\"]').click()");
    await app.waitFor(has('[data-testid="tool-card"] [data-testid="json-tree"]'));
    await app.waitFor(LAST_ROW_IN_VIEW);
    await screenshot(app, "chat-reply");

    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor("return window.innerWidth <= 900");
    await app.waitFor(LAST_ROW_IN_VIEW);
    await screenshot(app, "chat-reply-minimum");
  } finally {
    await run.close();
  }
});
