// A gateway that stops (SIGSTOP) under an open panel, in the real program (WebKit): the panel
// notices the silence, its reconnects time out against the stopped process, and the banner says
// why with its one action; a message sent as the gateway stopped is kept waiting with its key
// (never put back as unsent), and 重新连接 (the program replaces the stopped gateway) delivers it once.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive, waitForCondition, processStopped } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, has, screenshot, settle } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const INPUT = '[data-testid="composer-input"]';

/** The "chat.send" requests the running gateway logged (the fake gateway logs each request). */
function loggedSends(home) {
  const logs = readdirSync(join(home, ".korvex"), { recursive: true }).filter((path) => String(path).endsWith("openclaw-stdout.log"));
  return logs
    .flatMap((path) => readFileSync(join(home, ".korvex", String(path)), "utf8").split("\n"))
    .flatMap((line) => {
      const match = /^\[fake-gateway\] #\d+ chat\.send (.*)$/.exec(line);
      return match ? [JSON.parse(match[1])] : [];
    });
}

test("a gateway stopped under the open panel: the banner says why, and 重新连接 delivers what was sent once", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  // Ticks every 2 s: the panel gives a connection up after 4 s of silence.
  const run = await startStandinProgram({ env: { KORVEX_FAKE_GATEWAY_TICK_MS: "2000", KORVEX_FAKE_GATEWAY_LOG: "1" } });
  const pidFile = join(run.home, ".korvex/runtime/openclaw.pid");
  const pids = [];
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has(INPUT));
    const stopped = Number(readFileSync(pidFile, "utf8"));
    pids.push(stopped);

    process.kill(stopped, "SIGSTOP");
    await app.type(await app.findElement(INPUT), `停住时发的${KEY.enter}`);
    // No answer: the message waits with its key instead of coming back as unsent.
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent === '停住时发的 ⏳')", { timeoutMs: 120_000 });
    assert.equal(await app.execute(`return document.querySelector(${JSON.stringify(INPUT)}).value`), "");
    // Every reconnect meets the stopped process and times out; then the banner, with the client's reason.
    await app.waitFor(has('[data-testid="connection-halt"]'), { timeoutMs: 200_000 });
    assert.equal(await app.execute("return document.querySelector('[data-testid=\"connection-halt-reason\"]').textContent"), "原因：网关 10 秒内没有接受连接");
    await settle(app);
    await screenshot(app, "copilot-halt-stopped-gateway");
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await settle(app);
    await screenshot(app, "copilot-halt-stopped-gateway-minimum");

    await app.click(await app.findElement('[data-testid="connection-reconnect"]'));
    await waitForCondition(() => !existsSync(`/proc/${stopped}`), "the stopped gateway was not stopped (or stayed a zombie)");
    await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
    const replacement = Number(readFileSync(pidFile, "utf8"));
    pids.push(replacement);
    assert.notEqual(replacement, stopped);
    assert.ok(processAlive(replacement), "no gateway behind the reconnected panel");
    await app.waitFor("return ![...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent === '停住时发的 ⏳')", { timeoutMs: 60_000 });
    await waitForCondition(() => loggedSends(run.home).some((p) => p.message === "停住时发的"), "the new gateway got no message");
    assert.equal(loggedSends(run.home).filter((p) => p.message === "停住时发的").length, 1);
    await screenshot(app, "copilot-after-halt-stopped-gateway");
  } finally {
    await run.close();
    // A gateway left stopped by a failed run would never end on its own (only that process: one
    // still stopped, so no other process that took its id is touched).
    if (pids[0] && processStopped(pids[0])) process.kill(pids[0], "SIGKILL");
  }
  for (const pid of pids) await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
});
