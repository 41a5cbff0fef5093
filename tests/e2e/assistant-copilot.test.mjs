// The copilot road through the real program: the signed-in user opens a site's "AI 助手"
// section; the page asks the program to start the gateway runtime, the program installs the
// stand-in platform's runtime (whose gateway is the project's fake gateway, run by this
// machine's node) and starts it, and the panel connects over the WebSocket from
// korvex://localhost and shows "已连接". Closing the window stops the gateway.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive, processStopped, waitForCondition } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { KEY, has, screenshot, settle } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
/** The preparing or progress screen while the program starts the runtime, or the connected panel. */
const FIRST_SCREENS = `[data-testid="runtime-progress"], [data-testid="runtime-preparing"], ${CONNECTED}`;

/** The requests the running gateway logged (the fake gateway logs each one on its standard output). */
function gatewayRequests(home, method) {
  const logs = readdirSync(join(home, ".korvex"), { recursive: true }).filter((path) => String(path).endsWith("openclaw-stdout.log"));
  return logs
    .flatMap((path) => readFileSync(join(home, ".korvex", String(path)), "utf8").split("\n"))
    .flatMap((line) => {
      const match = /^\[fake-gateway\] #\d+ (\S+) (.*)$/.exec(line);
      return match && match[1] === method ? [JSON.parse(match[2])] : [];
    });
}

const attachFile = (app, name, body, type) =>
  app.execute(`const data = new DataTransfer();
    data.items.add(new File([${JSON.stringify(body)}], ${JSON.stringify(name)}, { type: ${JSON.stringify(type)} }));
    const picker = document.querySelector('[data-testid="attachment-picker"]');
    picker.files = data.files;
    picker.dispatchEvent(new Event("change", { bubbles: true }));`);

test("opening the copilot section starts the gateway through the program and the panel connects", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  // The gateway logs its requests, so the test sees which gateway got which file.
  const run = await startStandinProgram({ env: { KORVEX_FAKE_GATEWAY_LOG: "1" } });
  const runtimeDir = join(run.home, ".korvex/runtime");
  let gatewayPid;
  const stoppedPids = [];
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

    // The gateway stops answering (SIGSTOP): the panel gives its silent connection up, makes its
    // five reconnects, then shows why it stopped and the way back; a message typed meanwhile waits.
    // (A gateway that dies outright is started again at once: the foreign-listener test has it.)
    // A file is uploaded first: a message with it is not queued while the gateway is gone.
    await app.execute(`const data = new DataTransfer();
      data.items.add(new File(["# 周报\\n"], "周报.md", { type: "text/markdown" }));
      const picker = document.querySelector('[data-testid="attachment-picker"]');
      picker.files = data.files;
      picker.dispatchEvent(new Event("change", { bubbles: true }));`);
    await app.waitFor(has('[data-testid="attachment"][data-status="uploaded"]'));
    process.kill(gatewayPid, "SIGSTOP");
    stoppedPids.push(gatewayPid);
    await app.waitFor(has('[data-testid="connection-indicator"]:not([data-status="open"])'), { timeoutMs: 120_000 });
    await app.type(await app.findElement('[data-testid="composer-input"]'), `请看附件${KEY.enter}`);
    await app.waitFor("return document.body.textContent.includes('离线中不能发送附件')");
    assert.equal(await app.execute('return document.querySelector(\'[data-testid="composer-input"]\').value'), "请看附件");
    assert.equal(await app.execute("return document.querySelectorAll('[data-testid=\"attachment\"]').length"), 1);
    await settle(app); // the notice slides in
    await screenshot(app, "copilot-offline-attachment");
    await app.click(await app.findElement('[data-testid="attachment"] button'));
    await app.execute(`const input = document.querySelector('[data-testid="composer-input"]');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(input, "");
      input.dispatchEvent(new Event("input", { bubbles: true }));`);
    await app.type(await app.findElement('[data-testid="composer-input"]'), `断线时写的${KEY.enter}`);
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent === '断线时写的 ⏳')");
    await app.waitFor(has('[data-testid="connection-halt"]'), { timeoutMs: 300_000 });
    assert.equal(await app.execute('return document.querySelector(\'[data-testid="connection-indicator"]\').textContent'), "连接错误");
    await screenshot(app, "copilot-connection-halt");
    // Another session meanwhile: its history cannot come, and it does not read as empty.
    const selectRow = (text) =>
      app.execute(`[...document.querySelectorAll('[data-testid="conversation-row"]')].find((e) => e.textContent.includes(${JSON.stringify(text)})).click()`);
    await selectRow("春季茶礼盒上新文案");
    await app.waitFor(has('[data-testid="history-failure"]'));
    assert.equal(await app.execute("return document.body.textContent.includes('Ready to chat')"), false);
    await screenshot(app, "copilot-history-offline");
    await selectRow("#main");
    await app.waitFor("return [...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent === '断线时写的 ⏳')");
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await screenshot(app, "copilot-connection-halt-minimum");
    await app.click(await app.findElement('[data-testid="connection-reconnect"]'));
    // With no working connection the program gives the stopped gateway up and starts a new one,
    // and the panel connects to it.
    await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
    const restartedPid = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.notEqual(restartedPid, gatewayPid);
    assert.ok(processAlive(restartedPid), "no gateway process behind the reconnected panel");
    gatewayPid = restartedPid;
    await app.waitFor("return ![...document.querySelectorAll('[data-testid=\"chat-message-view\"] *')].some((e) => e.textContent === '断线时写的 ⏳')");
    assert.equal(await app.execute("return !!document.querySelector('[data-testid=\"connection-halt\"]')"), false);
    await screenshot(app, "copilot-reconnected");

    // A file uploaded, then the gateway stopped again: the message with it waits in the composer,
    // and once the program's new gateway is connected the file goes up to it again and the
    // message carries the new gateway's token, never the old one's.
    // (A draft goes up and is removed first, so the old gateway's token of the file is its
    // second, "att-token-2", and the new gateway's, its first, differs from it.)
    await app.setWindowRect({ width: 1280, height: 800 });
    await attachFile(app, "草稿.txt", "草稿", "text/plain");
    await app.waitFor(has('[data-testid="attachment"][data-status="uploaded"]'));
    await app.click(await app.findElement('[data-testid="attachment"] [data-testid="attachment-remove"]'));
    await app.waitFor("return !document.querySelector('[data-testid=\"attachment\"]')");
    await attachFile(app, "报价单.md", "# 报价单\n", "text/markdown");
    await app.waitFor(has('[data-testid="attachment"][data-status="uploaded"]'));
    assert.deepEqual(
      gatewayRequests(run.home, "attachments.upload").map((p) => p.filename),
      ["草稿.txt", "报价单.md"],
      "the gateway before the stop did not log both uploads",
    );
    process.kill(gatewayPid, "SIGSTOP");
    stoppedPids.push(gatewayPid);
    await app.waitFor(has('[data-testid="connection-indicator"]:not([data-status="open"])'), { timeoutMs: 120_000 });
    await app.type(await app.findElement('[data-testid="composer-input"]'), `请看报价单${KEY.enter}`);
    await app.waitFor("return document.body.textContent.includes('离线中不能发送附件')");
    // A file added while the gateway is gone fails in the interface's words, with 重试 and 移除.
    await attachFile(app, "备注.txt", "备注", "text/plain");
    await app.waitFor(has('[data-testid="attachment"][data-status="failed"] [data-testid="attachment-retry"]'));
    assert.match(await app.execute('return document.querySelector(\'[data-testid="attachment-error"]\').textContent'), /^未能上传：与网关的连接已断开/);
    await settle(app);
    await screenshot(app, "copilot-attachments-offline");
    await app.click(await app.findElement('[data-testid="attachment"][data-status="failed"] [data-testid="attachment-remove"]'));
    await app.waitFor(has('[data-testid="connection-halt"]'), { timeoutMs: 300_000 });
    await app.click(await app.findElement('[data-testid="connection-reconnect"]'));
    await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
    const thirdPid = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.notEqual(thirdPid, gatewayPid);
    gatewayPid = thirdPid;
    // The new gateway logged the file's upload (its log starts afresh with it), and only that one.
    await app.waitFor(has('[data-testid="attachment"][data-status="uploaded"]'), { timeoutMs: 60_000 });
    await waitForCondition(() => gatewayRequests(run.home, "attachments.upload").some((p) => p.filename === "报价单.md"), "the new gateway got no upload of the file", 60);
    assert.deepEqual(gatewayRequests(run.home, "attachments.upload").map((p) => p.filename), ["报价单.md"]);
    assert.equal(await app.execute('return document.querySelector(\'[data-testid="composer-input"]\').value'), "请看报价单");
    await app.type(await app.findElement('[data-testid="composer-input"]'), KEY.enter);
    await app.waitFor("return !document.querySelector('[data-testid=\"attachments\"]')");
    await waitForCondition(() => gatewayRequests(run.home, "chat.send").some((p) => p.message === "请看报价单"), "the new gateway got no message", 60);
    const [sentWithFile] = gatewayRequests(run.home, "chat.send").filter((p) => p.message === "请看报价单");
    assert.deepEqual(sentWithFile.attachments, ["att-token-1"]);
    await screenshot(app, "copilot-file-after-new-gateway");

    // The smallest window: the sessions move into a drawer.
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await screenshot(app, "copilot-minimum");
    await app.click(await app.findElement('[data-testid="drawer-toggle"]'));
    await app.waitFor(has('[data-testid="sessions-drawer"] [data-testid="conversation-row"]'));
    await screenshot(app, "copilot-minimum-drawer");
  } finally {
    await run.close();
    // A gateway left stopped by a failed run would never end on its own (only a process still
    // stopped, so no other process that took its id is touched).
    for (const pid of stoppedPids) if (processStopped(pid)) process.kill(pid, "SIGKILL");
  }
  for (const pid of [...stoppedPids, gatewayPid]) {
    for (let i = 0; i < 200 && processAlive(pid); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(!processAlive(pid), `gateway ${pid} still running after the window closed`);
  }
});
