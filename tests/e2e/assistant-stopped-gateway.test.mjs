// A gateway that stops answering (SIGSTOP) in the real program. Opening the assistant's section
// again runs a status check that finds no answer on the health path: one miss of a page load
// does not stop a gateway (a busy one answers late too), so the panel tries to connect, gives up
// and says why; its 重新连接, with no working connection and still no answer, makes the program
// stop the gateway (its process group, stopped or not) and start a new one, and the panel says
// so and connects to it. A message sent to the stopped gateway is kept through a reload of the
// page, shown waiting, and delivered once to the gateway that follows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { childrenNamed, processAlive, waitForCondition, processStopped } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, attachApp, has, screenshot, settle } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const INPUT = '[data-testid="composer-input"]';

/** The messages the page keeps in its stored send queues, of every session. */
const STORED_QUEUE = `return Object.keys(localStorage)
  .filter((key) => key.startsWith("openclaw:queue:"))
  .flatMap((key) => JSON.parse(localStorage.getItem(key)).map((m) => m.message));`;

/** The "chat.send" requests the program's gateways logged (the fake gateway logs each request). */
function loggedSends(home) {
  const logs = readdirSync(join(home, ".korvex"), { recursive: true }).filter((path) => String(path).endsWith("openclaw-stdout.log"));
  return logs
    .flatMap((path) => readFileSync(join(home, ".korvex", String(path)), "utf8").split("\n"))
    .flatMap((line) => {
      const match = /^\[fake-gateway\] #\d+ chat\.send (.*)$/.exec(line);
      return match ? [JSON.parse(match[1])] : [];
    });
}

test("a stopped gateway is kept by opening the assistant's section again, and stopped and replaced by 重新连接", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  const runtimeDir = join(run.home, ".korvex/runtime");
  const pidFile = join(runtimeDir, "openclaw.pid");
  const pids = [];
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    const stopped = Number(readFileSync(pidFile, "utf8"));
    pids.push(stopped);

    process.kill(stopped, "SIGSTOP");
    await enterSection(app, "products");
    await enterSection(app, "copilot");
    // The page load's status check asks the stopped gateway (2 s at most) and keeps it; the
    // panel's attempts time out against it, and the banner offers 重新连接.
    await app.waitFor(has('[data-testid="connection-halt"]'), { timeoutMs: 300_000 });
    assert.ok(processStopped(stopped), "the page load stopped the gateway");
    await app.click(await app.findElement('[data-testid="connection-reconnect"]'));
    await waitForCondition(() => !existsSync(`/proc/${stopped}`), "the stopped gateway was not stopped (or stayed a zombie)");
    await app.waitFor(has('[data-testid="gateway-stopped"]'), { timeoutMs: 60_000 });
    await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
    const replacement = Number(readFileSync(pidFile, "utf8"));
    pids.push(replacement);
    assert.notEqual(replacement, stopped);
    assert.ok(processAlive(replacement), "no gateway behind the reconnected panel");
    await screenshot(app, "copilot-after-stopped-gateway");
  } finally {
    await run.close();
    // A gateway left stopped by a failed run would never end on its own (only that process: one
    // still stopped, so no other process that took its id is touched).
    if (pids[0] && processStopped(pids[0])) process.kill(pids[0], "SIGKILL");
  }
  for (const pid of pids) await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
});

/** The program's inspector address, which its driver gave it (a second session attaches through it). */
function inspectorOf(program) {
  const entry = readFileSync(`/proc/${program}/environ`, "utf8").split("\0").find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER="));
  assert.ok(entry, "the driver gave the program an inspector address");
  return entry.slice("WEBKIT_INSPECTOR_SERVER=".length);
}

/**
 * How the page that sent ends before the gateway answered; resolves to the session that sees the
 * page that takes its place. A reload keeps the driver's session. When the web process ends, the
 * program loads the page again in a new one and WebKit ends the driver's session with the old:
 * a second session attaches through the program's inspector address.
 */
const pageEnds = {
  "the page reloads": async (app) => {
    await app.execute("setTimeout(() => location.reload(), 0); return true;");
    return app;
  },
  "the web process ends": async (app) => {
    const [program] = childrenNamed(app.driverPid, "korvex-site");
    assert.ok(program, "the program runs under the driver");
    const [web] = childrenNamed(program, "WebKitWebProces");
    assert.ok(web, "the program has a web process");
    process.kill(web, "SIGKILL");
    return attachApp(inspectorOf(program));
  },
};

for (const [end, endPage] of Object.entries(pageEnds)) {
  test(`a message sent to a stopped gateway is kept when ${end}: it is shown waiting and reaches the next gateway once`, { timeout: 900_000 }, async (t) => {
    if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
    // The gateway's usual 30 s tick: the panel would notice the stop only after a minute, and the
    // send's own time-out is a minute too. The page ends well before either.
    const run = await startStandinProgram({ env: { KORVEX_FAKE_GATEWAY_LOG: "1" } });
    const pidFile = join(run.home, ".korvex/runtime/openclaw.pid");
    const text = `停住后${end === "the page reloads" ? "刷新" : "崩溃"}前发的`;
    const pids = [];
    let next = null;
    try {
      await enterSite(run.app);
      await enterSection(run.app, "copilot");
      await run.app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
      await run.app.waitFor(has(INPUT));
      const stopped = Number(readFileSync(pidFile, "utf8"));
      pids.push(stopped);

      process.kill(stopped, "SIGSTOP");
      await run.app.type(await run.app.findElement(INPUT), `${text}${KEY.enter}`);
      // It has left the composer: the input is empty and the message shows as sent.
      await run.app.waitFor(`return [...document.querySelectorAll('[data-testid="message-user"] [data-testid="bubble"]')].some((e) => e.textContent === ${JSON.stringify(text)})`);
      assert.equal(await run.app.execute(`return document.querySelector(${JSON.stringify(INPUT)}).value`), "");
      assert.ok(processStopped(stopped), "the gateway went on before the page ended");

      next = await endPage(run.app);
      const app = next;
      await app.waitFor("return document.readyState === 'complete' && !document.querySelector('[data-testid=\"message-user\"]') && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
      // The new page keeps the message and, once its panel is there, shows it waiting.
      await app.execute(`
        window.__sawWaiting = false;
        const look = () => {
          if ([...document.querySelectorAll('[data-testid="chat-message-view"] *')].some((e) => e.textContent === ${JSON.stringify(`${text} ⏳`)})) window.__sawWaiting = true;
        };
        look();
        new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
        return true;`);
      assert.deepEqual(await app.execute(STORED_QUEUE), [text]);
      // It goes when a gateway answers: the panel gives the stopped one up, and 重新连接 brings the next.
      await app.waitFor(`return window.__sawWaiting === true && !!document.querySelector('[data-testid="connection-halt"]')`, { timeoutMs: 300_000 });
      await app.click(await app.findElement('[data-testid="connection-reconnect"]'));
      await waitForCondition(() => !existsSync(`/proc/${stopped}`), "the stopped gateway was not stopped (or stayed a zombie)");
      await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
      const replacement = Number(readFileSync(pidFile, "utf8"));
      pids.push(replacement);
      assert.notEqual(replacement, stopped);
      await waitForCondition(() => loggedSends(run.home).some((p) => p.message === text), "the next gateway got no message");
      await app.waitFor(`return ![...document.querySelectorAll('[data-testid="chat-message-view"] *')].some((e) => e.textContent === ${JSON.stringify(`${text} ⏳`)})`, { timeoutMs: 60_000 });
      assert.equal(await app.execute("return window.__sawWaiting"), true);
      assert.equal(loggedSends(run.home).filter((p) => p.message === text).length, 1);
      assert.deepEqual(await app.execute(STORED_QUEUE), []);
      await settle(app);
      await screenshot(app, `copilot-delivered-after-${end === "the page reloads" ? "reload" : "web-process-end"}`);
    } finally {
      if (next && next !== run.app) {
        // Closing the second session ends the program; the first one's session went with its web process.
        await next.close().catch(() => {});
        await run.close().catch(() => {});
      } else {
        await run.close();
      }
      if (pids[0] && processStopped(pids[0])) process.kill(pids[0], "SIGKILL");
    }
    for (const pid of pids) await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
  });
}

test("a reply cut by the gateway's death is marked as cut at once, not left as being written", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  const pidFile = join(run.home, ".korvex/runtime/openclaw.pid");
  const pids = [];
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    await app.waitFor(has(INPUT));
    const gateway = Number(readFileSync(pidFile, "utf8"));
    pids.push(gateway);
    const streaming = `return [...document.querySelectorAll('[data-testid="message-assistant"]')].some((e) => e.textContent.includes("正在生成…"))`;
    // The demo gateway answers every message with a reply streamed step by step. The gateway is
    // stopped while the page shows one being written; should that reply have ended just before
    // the stop, the next message's reply is taken.
    let stoppedMidReply = false;
    for (let attempt = 1; attempt <= 5 && !stoppedMidReply; attempt++) {
      if (attempt > 1) process.kill(gateway, "SIGCONT");
      await app.type(await app.findElement(INPUT), `写一段介绍 ${attempt}${KEY.enter}`);
      await app.waitFor(streaming, { timeoutMs: 60_000 });
      process.kill(gateway, "SIGSTOP");
      stoppedMidReply = await app.execute(streaming);
    }
    assert.ok(stoppedMidReply, "no reply was being written when the gateway stopped");
    // It dies: the connection drops with the reply half written.
    process.kill(gateway, "SIGKILL");
    await app.waitFor(has('[data-testid="reply-cut"]'), { timeoutMs: 60_000 });
    assert.equal(await app.execute(streaming), false);
    assert.equal(await app.execute(has('[data-testid="abort-button"]')), false);
    assert.equal(await app.execute("return document.querySelector('[data-testid=\"reply-cut\"]').textContent"), "连接中断，回复不完整");
    await app.setWindowRect({ width: 1280, height: 800 });
    await settle(app);
    await screenshot(app, "copilot-reply-cut");
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await app.execute("document.querySelector('[data-testid=\"reply-cut\"]').scrollIntoView({ block: 'center' }); return true;");
    await settle(app);
    await screenshot(app, "copilot-reply-cut-minimum");
  } finally {
    await run.close();
    if (pids[0] && processStopped(pids[0])) process.kill(pids[0], "SIGKILL");
  }
  for (const pid of pids) await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
});
