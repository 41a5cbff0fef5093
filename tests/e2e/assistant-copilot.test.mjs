// The copilot road through the real program: the signed-in user opens a site's "AI 助手"
// section; the page asks the program to start the gateway runtime, the program installs the
// stand-in platform's runtime (whose gateway is the project's fake gateway, run by this
// machine's node) and starts it, and the panel connects over the WebSocket from
// korvex://localhost and shows "已连接". Closing the window stops the gateway.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, has, screenshot } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
/** The preparing or progress screen while the program starts the runtime, or the connected panel. */
const FIRST_SCREENS = `[data-testid="runtime-progress"], [data-testid="runtime-preparing"], ${CONNECTED}`;


test("opening the copilot section starts the gateway through the program and the panel connects", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  const runtimeDir = join(run.home, ".korvex/runtime");
  let gatewayPid;
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has('[data-testid="copilot-chat-panel"]'));

    // Install, synchronisation and start run inside the program; the panel follows.
    const firstScreen = await app.waitFor(`return document.querySelector(${JSON.stringify(FIRST_SCREENS)})?.dataset.testid`, { timeoutMs: 120_000 });
    if (firstScreen !== "connection-indicator") await screenshot(app, "copilot-starting");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    assert.equal(await app.execute(`return document.querySelector(${JSON.stringify(CONNECTED)}).textContent`), "已连接");
    assert.equal(await app.execute("return location.origin"), "korvex://localhost");
    // The demo's conversations come from the gateway the program started.
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"conversation-title\"]')].some((e) => e.textContent === '春季茶礼盒上新文案')");
    gatewayPid = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.ok(processAlive(gatewayPid), "no gateway process behind the panel");
    await screenshot(app, "copilot-connected");

    // The palette finds the enterprise's skill through the gateway (WebKit, HeroUI's dialog).
    await app.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }))");
    await app.waitFor(has('[data-testid="command-palette"] input'));
    await app.type(await app.findElement('[data-testid="command-palette"] input'), "订单");
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"palette-entry\"]')].some((e) => e.textContent.includes('Skill: 订单日报'))");
    await screenshot(app, "copilot-palette");
    await app.type(await app.findElement('[data-testid="command-palette"] input'), KEY.escape);
    await app.waitFor("return !document.querySelector('[data-testid=\"command-palette\"]')");

    // The smallest window: the sessions move into a drawer.
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await screenshot(app, "copilot-minimum");
    await app.click(await app.findElement('[data-testid="drawer-toggle"]'));
    await app.waitFor(has('[data-testid="sessions-drawer"] [data-testid="conversation-row"]'));
    await screenshot(app, "copilot-minimum-drawer");
  } finally {
    await run.close();
  }
  for (let i = 0; i < 200 && processAlive(gatewayPid); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(!processAlive(gatewayPid), "gateway still running after the window closed");
});
