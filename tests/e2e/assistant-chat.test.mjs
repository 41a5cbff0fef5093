// The assistant's chat in the real program: a message sent from the composer is
// answered by the stand-in gateway's scripted reply, streamed into the message view
// with its thinking, a tool card, highlighted code, a diagram and a table (WebKit); and a
// long session's virtualised list keeps to its end, or to where the user scrolled.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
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
    // Clicked from the page: on a screen smaller than the window the navigation may lie outside it.
    await enterSite(app);
    await enterSection(app, "copilot");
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

// A long session: the main session's history holds 80 messages, so the list is virtualised.
// Every fifth answer runs over several lines; the newest ends with a code block, which is
// highlighted (and grows) after the list has opened.
function longHistory() {
  const records = Array.from({ length: 80 }, (_, i) => {
    if (i % 2 === 0) return { id: `h${i}`, role: "user", content: `第 ${i} 条：今天的订单怎么样？` };
    const lines = i % 5 === 0 ? ["", "- 龙井礼盒：补货 20 盒", "- 碧螺春礼盒：补货 12 盒", "- 白茶礼盒：暂不补货"] : [];
    return { id: `h${i}`, role: "assistant", content: [`第 ${i} 条：今天共 ${i * 3} 单，一切正常。`, ...lines].join("\n") };
  });
  records[79].content = ["第 79 条：明细如下。", "", "```ts", "const total = orders.length;", "const paid = orders.filter((o) => o.paid).length;", "```", "", "以上。"].join("\n");
  return { histories: { "agent:copilot:main": records } };
}

// The virtualised list's scroller and its row of the highest index that is drawn.
const VIRTUAL = `
  const list = document.querySelector('[data-testid="message-list-virtual"]');
  const scroller = list && (list.matches('[data-virtuoso-scroller]') ? list : list.querySelector('[data-virtuoso-scroller]'));
  const rows = scroller ? [...scroller.querySelectorAll('[data-item-index]')] : [];
  const last = rows.reduce((a, b) => (!a || Number(b.dataset.itemIndex) > Number(a.dataset.itemIndex) ? b : a), null);`;
// The list is at its end and its last row, which matches \`lastCss\` or holds \`lastText\`, is in view to its
// bottom, and from its top unless it is taller than the list.
const virtualEndInView = ({ lastCss, lastText }) => `${VIRTUAL}
  if (!last || Math.abs(scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight) > 1) return false;
  if (${JSON.stringify(lastCss ?? null)} && !last.querySelector(${JSON.stringify(lastCss ?? "")})) return false;
  if (${JSON.stringify(lastText ?? null)} && !last.textContent.includes(${JSON.stringify(lastText ?? "")})) return false;
  const view = scroller.getBoundingClientRect();
  const row = last.getBoundingClientRect();
  return row.bottom <= view.bottom + 1 && row.bottom > view.top && (row.top >= view.top - 1 || row.height > view.height);`;
// The first row whose top is in view, and where its top is.
const ANCHOR = `${VIRTUAL}
  const view = scroller.getBoundingClientRect();
  const row = rows.filter((r) => r.getBoundingClientRect().top >= view.top).sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)[0];
  return row ? { index: row.dataset.itemIndex, top: Math.round(row.getBoundingClientRect().top) } : null;`;
// Notes when the composer's abort button is shown (a reply is streaming), however briefly.
const WATCH_ABORT = `
  window.__sawAbort = !!document.querySelector('[data-testid="abort-button"]');
  new MutationObserver((_, observer) => {
    if (document.querySelector('[data-testid="abort-button"]')) { window.__sawAbort = true; observer.disconnect(); }
  }).observe(document.body, { childList: true, subtree: true });`;
const REPLY_DONE = `return window.__sawAbort === true && !document.querySelector('[data-testid="abort-button"]') && !!document.querySelector('[data-testid="send-button"]')`;

test("a long session opens virtualised at its end, follows a streamed reply, stays put when scrolled up, and finds by search", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const dir = mkdtempSync(join(tmpdir(), "korvex-long-chat-"));
  const stateFile = join(dir, "gateway-state.json");
  writeFileSync(stateFile, JSON.stringify(longHistory()));
  const run = await startStandinProgram({ env: { KORVEX_STANDIN_GATEWAY_STATE: stateFile } });
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has('[data-testid="message-list-virtual"]'), { timeoutMs: 60_000 });

    // Opens at its end: the newest message, its code highlighted, wholly in view.
    await app.waitFor(has('[data-testid="message-list-virtual"] [data-testid="code-block"] pre[data-highlighted="true"]'), { timeoutMs: 60_000 });
    await app.waitFor(virtualEndInView({ lastText: "以上。" }), { timeoutMs: 30_000 });
    await screenshot(app, "chat-long-open");

    // A reply streamed at the end is followed to its end, its tool card included.
    await app.execute(WATCH_ABORT);
    await app.type(await app.findElement('[data-testid="composer-input"]'), "帮我看看春季茶礼盒最近 7 天的订单");
    await app.click(await app.findElement('[data-testid="send-button"]'));
    await app.waitFor(REPLY_DONE, { timeoutMs: 60_000 });
    await app.waitFor(DIAGRAM_DRAWN, { timeoutMs: 60_000 });
    await app.waitFor(virtualEndInView({ lastCss: '[data-testid="tool-chip"]' }), { timeoutMs: 30_000 });
    await app.execute("document.querySelector('[data-testid=\"message-list-virtual\"] [data-testid=\"tool-chip\"]').click()");
    await app.waitFor(has('[data-testid="tool-card"] [data-testid="json-tree"]'));
    await app.waitFor(virtualEndInView({ lastCss: '[data-testid="json-tree"]' }), { timeoutMs: 30_000 });
    await screenshot(app, "chat-long-reply");

    // Scrolled up, the view stays where it is while another reply grows the list below.
    // (A wheel turned up, then the scroll it makes.)
    await app.execute(`${VIRTUAL} scroller.dispatchEvent(new WheelEvent("wheel", { deltaY: -2000 })); scroller.scrollTop = Math.max(0, scroller.scrollTop - 2000);`);
    await app.waitFor(`${VIRTUAL} return !!scroller && scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight > 1500;`);
    const anchor = await app.execute(ANCHOR);
    assert.ok(anchor, "a row is in view after scrolling up");
    await app.execute(WATCH_ABORT);
    await app.type(await app.findElement('[data-testid="composer-input"]'), "再看看上周的");
    await app.click(await app.findElement('[data-testid="send-button"]'));
    await app.waitFor(REPLY_DONE, { timeoutMs: 60_000 });
    assert.deepEqual(await app.execute(ANCHOR), anchor);
    await screenshot(app, "chat-long-scrolled-up");

    // Search: the hits of "第 6" (6 and 60 to 69), marked, in the plain list.
    await app.click(await app.findElement('[data-testid="search-toggle"]'));
    await app.waitFor(has('[data-testid="search-field"]'));
    const field = await app.findElement('input[data-testid="search-field"], [data-testid="search-field"] input');
    await app.type(field, "第 6");
    await app.waitFor(`const bubbles = [...document.querySelectorAll('[data-testid="chat-message-view"] [data-testid^="message-"][data-message-id]')];
      return bubbles.length === 11 && bubbles.every((b) => b.querySelector('mark')?.textContent === '第 6');`, { timeoutMs: 30_000 });
    await screenshot(app, "chat-long-search");
    await app.click(await app.findElement('[data-testid="search-toggle"]'));
    await app.waitFor(has('[data-testid="message-list-virtual"]'));

    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor("return window.innerWidth <= 900");
    await app.execute(`${VIRTUAL} scroller.scrollTop = scroller.scrollHeight;`);
    await app.waitFor(virtualEndInView({ lastCss: '[data-testid="tool-chip"]' }), { timeoutMs: 30_000 });
    await screenshot(app, "chat-long-minimum");
  } finally {
    await run.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
