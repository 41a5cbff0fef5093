// The assistant's composer, pickers and files panel in the real program (WebKit), against
// the runtime the program starts from the stand-in platform: the slash list and the mention
// list over the composer, the model picker, a message sent, and the files panel, whose home
// root the host refuses while the program's own folder lists.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, has, screenshot } from "./webdriver.mjs";

const BACKSPACE = "\uE003";
const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const INPUT = '[data-testid="composer-input"]';


const inputValue = (app) => app.execute(`return document.querySelector(${JSON.stringify(INPUT)}).value`);

async function clearInput(app) {
  const length = (await inputValue(app)).length;
  if (length > 0) await app.type(await app.findElement(INPUT), BACKSPACE.repeat(length));
}

test("the composer's lists, the pickers and the files panel in the program", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has(INPUT));

    // Slash list, then the mention list.
    await app.type(await app.findElement(INPUT), "/");
    await app.waitFor(has('[data-testid="slash-list"]'));
    assert.ok(await app.execute("return document.querySelector('[data-testid=\"slash-list\"]').textContent.includes('/compact')"));
    await screenshot(app, "composer-slash-list");
    await clearInput(app);
    await app.type(await app.findElement(INPUT), "请 @");
    await app.waitFor(has('[data-testid="mention-list"]'));
    await screenshot(app, "composer-mention-list");
    await app.type(await app.findElement(INPUT), KEY.enter);
    assert.match(await inputValue(app), /^请 @\S+ $/);

    // A message goes out and the reply streams back from the gateway the program started.
    await clearInput(app);
    await app.type(await app.findElement(INPUT), `帮我写一段春季茶礼盒的商品文案${KEY.enter}`);
    await app.waitFor(`return document.querySelector(${JSON.stringify(INPUT)}).value === ''`);
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent.includes('帮我写一段春季茶礼盒'))", { timeoutMs: 60_000 });

    // The model picker.
    await app.clickOn('[data-testid="picker-model"]');
    await app.waitFor(has('[data-testid="picker-model-panel"] [role="option"]'));
    await screenshot(app, "composer-model-picker");
    await app.type(await app.findElement('[data-testid="picker-model-panel"] [role="option"]'), KEY.escape);
    await app.waitFor("return !document.querySelector('[data-testid=\"picker-model-panel\"]')");

    // Files: the home folder is outside what the host lets the page list.
    await app.clickOn('[data-testid="rail-files"]');
    await app.waitFor(has('[data-testid="files-panel"] [data-testid="file-error"]'));
    const refusal = await app.execute("return document.querySelector('[data-testid=\"file-error\"]').textContent");
    assert.equal(refusal, `forbidden path: ${run.home}`);
    await screenshot(app, "files-panel-home-refused");
    // The program's own folder lists (its root stored as a picked folder would be).
    await app.execute("localStorage.setItem('openclaw.sidebar.filesRoot', arguments[0])", [join(run.home, ".korvex/runtime")]);
    await app.clickOn('[data-testid="rail-conversation"]');
    await app.clickOn('[data-testid="rail-files"]');
    await app.waitFor("return document.querySelectorAll('[data-testid=\"file-row\"]').length > 2", { timeoutMs: 30_000 });
    assert.equal(await app.execute("return document.querySelector('[data-testid=\"files-root\"]').textContent"), "~/.korvex/runtime");
    assert.ok(!(await app.execute("return !!document.querySelector('[data-testid=\"file-error\"]')")));
    await screenshot(app, "files-panel-listing");

    // The smallest window.
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await app.type(await app.findElement(INPUT), "/");
    await app.waitFor(has('[data-testid="slash-list"]'));
    await screenshot(app, "composer-minimum");
  } finally {
    await run.close();
  }
});
