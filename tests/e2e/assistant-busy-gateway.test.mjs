// A busy gateway in the real program: its health path answers 3 s late (past the 2 s limit of
// the program's health request), as when its event loop is blocked. A reply streamed while the
// user's access token is renewed completes on the same connection; a page load that finds the
// health answer late keeps the gateway; it stays the same process throughout.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive, waitForCondition } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, has, screenshot, settle } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const STOPPED = '[data-testid="gateway-stopped"]';
const INPUT = '[data-testid="composer-input"]';
const STREAMING = `return [...document.querySelectorAll('[data-testid="message-assistant"]')].some((e) => e.textContent.includes("正在生成…"))`;
const REPLY_DONE = `return [...document.querySelectorAll('[data-testid="message-assistant"]')].some((e) => e.textContent.includes("春季茶礼盒近 7 天表现"))
  && ![...document.querySelectorAll('[data-testid="message-assistant"]')].some((e) => e.textContent.includes("正在生成…"))`;

/** What the program's gateway logged (the fake gateway logs each request and health answer). */
function gatewayLog(home) {
  return readdirSync(join(home, ".korvex"), { recursive: true })
    .filter((path) => String(path).endsWith("openclaw-stdout.log"))
    .flatMap((path) => readFileSync(join(home, ".korvex", String(path)), "utf8").split("\n"));
}
const connects = (home) => gatewayLog(home).filter((line) => /^\[fake-gateway\] #\d+ connect /.test(line)).length;
const lateHealthAnswers = (home) => gatewayLog(home).filter((line) => line === "[fake-gateway] GET /_health 200 after 3000 ms").length;

test("a busy gateway (health answered 3 s late) keeps its streamed reply through a token renewal and a page load, and stays the same process", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const delayFile = join(process.env.TMPDIR ?? "/tmp", `korvex-health-delay-${process.pid}`);
  const run = await startStandinProgram({
    env: {
      KORVEX_FAKE_GATEWAY_LOG: "1",
      KORVEX_FAKE_GATEWAY_HEALTH_DELAY_FILE: delayFile,
      // A reply that streams for several seconds (the renewal comes while it does).
      KORVEX_FAKE_GATEWAY_DEMO_INTERVAL_MS: "400",
    },
  });
  const runtimeDir = join(run.home, ".korvex/runtime");
  let gateway = 0;
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has(INPUT));
    gateway = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.equal(connects(run.home), 1);
    // From now on the gateway answers its health path late.
    writeFileSync(delayFile, "3000");

    await app.type(await app.findElement(INPUT), `写一段介绍${KEY.enter}`);
    await app.waitFor(STREAMING, { timeoutMs: 60_000 });
    // The session core renews the access token (it is near its end) while the reply streams.
    const before = await app.execute(`
      const tokens = JSON.parse(sessionStorage.getItem("korvex_tokens"));
      const token = tokens.accessToken;
      tokens.expiresAt = Date.now() + 60_000;
      sessionStorage.setItem("korvex_tokens", JSON.stringify(tokens));
      window.dispatchEvent(new Event("focus"));
      return token;`);
    await app.waitFor(`return JSON.parse(sessionStorage.getItem("korvex_tokens")).accessToken !== ${JSON.stringify(before)}`, { timeoutMs: 60_000 });
    const renewed = await app.execute(`return JSON.parse(sessionStorage.getItem("korvex_tokens")).accessToken`);
    // The renewed token reached the program (the same step that checks the runtime's status).
    await waitForCondition(() => readFileSync(join(runtimeDir, "user-jwt"), "utf8") === renewed, "the renewed token did not reach user-jwt");
    assert.equal(await app.execute(STREAMING), true, "the reply had ended before the renewal: nothing was tested");

    await app.waitFor(REPLY_DONE, { timeoutMs: 120_000 });
    assert.equal(await app.execute(has('[data-testid="reply-cut"]')), false, "the reply was cut");
    assert.equal(await app.execute(has(CONNECTED)), true);
    assert.equal(connects(run.home), 1, "the panel connected again: the streaming connection was dropped");
    assert.equal(Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8")), gateway);
    assert.ok(processAlive(gateway));
    await settle(app);
    await screenshot(app, "copilot-busy-gateway-reply-complete");

    // A page load: the panel has no connection yet, so the status check asks the health path,
    // which answers late; one miss keeps the gateway, and the panel connects to it again.
    await app.execute("setTimeout(() => location.reload(), 0); return true;");
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await waitForCondition(() => lateHealthAnswers(run.home) >= 1, "the page load's status check did not ask the health path");
    await app.waitFor(has(CONNECTED), { timeoutMs: 120_000 });
    assert.equal(connects(run.home), 2);
    assert.equal(await app.execute(has('[data-testid="gateway-stopped"]')), false);
    assert.equal(Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8")), gateway);
    assert.ok(processAlive(gateway), "the busy gateway was stopped");
    await app.waitFor(REPLY_DONE, { timeoutMs: 60_000 });
  } finally {
    await run.close();
  }
  if (gateway) await waitForCondition(() => !processAlive(gateway), `gateway ${gateway} still runs after the window closed`);
});

// Page loads alone (each a status check that finds no connection yet and a health answer too
// late) over more than 30 s: the panel connects again after each and frames arrive between the
// checks, which the page tells the program, so the working gateway is kept.

test("a busy gateway whose socket works is kept through page loads spread over more than 30 s", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const delayFile = join(process.env.TMPDIR ?? "/tmp", `korvex-health-delay-loads-${process.pid}`);
  const run = await startStandinProgram({ env: { KORVEX_FAKE_GATEWAY_LOG: "1", KORVEX_FAKE_GATEWAY_TICK_MS: "2000", KORVEX_FAKE_GATEWAY_HEALTH_DELAY_FILE: delayFile } });
  const pidFile = join(run.home, ".korvex/runtime/openclaw.pid");
  let gateway = 0;
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    gateway = Number(readFileSync(pidFile, "utf8"));
    writeFileSync(delayFile, "3000");
    let first = 0;
    for (let load = 1; load <= 3; load += 1) {
      if (load === 3) await waitForCondition(() => Date.now() - first >= 32_000, "clock", 60);
      const connectsBefore = connects(run.home);
      const lateBefore = lateHealthAnswers(run.home);
      await enterSection(app, "products");
      await enterSection(app, "copilot");
      await waitForCondition(() => lateHealthAnswers(run.home) > lateBefore, `load ${load}: the status check did not ask the health path`);
      if (!first) first = Date.now();
      // The panel connects again and the gateway's frames arrive on it (ticks every 2 s), or the
      // program says it gave the gateway up.
      let given = false;
      for (const until = Date.now() + 120_000; Date.now() < until; await new Promise((resolve) => setTimeout(resolve, 500))) {
        if (!processAlive(gateway)) { given = true; break; }
        if (await app.execute(has(CONNECTED))) break;
      }
      if (given) {
        console.log(`load ${load}: the program stopped gateway ${gateway}`);
        // Let the replacement start (its health path answers in time), so the panel can say why.
        rmSync(delayFile, { force: true });
        await app.waitFor(`return ${has(CONNECTED).replace(/^return /, "")} || ${has(STOPPED).replace(/^return /, "")}`, { timeoutMs: 300_000 });
        break;
      }
      await waitForCondition(() => connects(run.home) > connectsBefore, `load ${load}: no new connection`);
      console.log(`load ${load}: connected again, ${lateHealthAnswers(run.home)} late health answers`);
    }
    const banner = await app.execute("return document.querySelector('[data-testid=\"gateway-stopped\"]')?.textContent ?? null");
    const now = Number(readFileSync(pidFile, "utf8"));
    console.log(JSON.stringify({ gateway, now, alive: processAlive(gateway), banner }));
    await screenshot(app, "copilot-busy-gateway-page-loads");
    assert.equal(banner, null, "the panel says the program gave the working gateway up");
    assert.equal(now, gateway, `the working gateway was replaced (banner: ${banner})`);
    assert.ok(processAlive(gateway), `the working gateway was stopped (banner: ${banner})`);
  } finally {
    rmSync(delayFile, { force: true });
    await run.close();
  }
});
