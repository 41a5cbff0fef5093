// Our gateway killed (kill -9), and a program of another user takes its freed port at once: in the
// real program, that program hears nothing at all (no request, no WebSocket, no frame: neither the
// gateway token nor the user's access token), and the panel goes through the start path to a new
// gateway of ours on another port.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive, waitForCondition } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { has, screenshot, settle } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const LISTENER = new URL("./foreign-listener.mjs", import.meta.url).pathname;

/** A runtime file's number; null while the file is not there (a start removes and writes them again). */
function readNumber(file) {
  try {
    return Number(readFileSync(file, "utf8")) || null;
  } catch {
    return null;
  }
}

/** The foreign listener as user nobody, waiting for `port` to come free; its output lines as they come. */
function startForeignListener(port) {
  const child = spawn("/usr/bin/setpriv", ["--reuid=nobody", "--regid=nogroup", "--clear-groups", process.execPath, LISTENER, String(port)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = [];
  let rest = "";
  child.stdout.on("data", (data) => {
    const parts = (rest + data).split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  return { child, lines };
}

test("a gateway killed and its port taken by another user's program: that program hears nothing, and the panel goes to a new gateway", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  if (process.getuid() !== 0) return t.skip("a listener of another user is started with setpriv, which needs root");
  const run = await startStandinProgram();
  const runtimeDir = join(run.home, ".korvex/runtime");
  const pids = [];
  let foreign = null;
  try {
    const { app } = run;
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    const killed = readNumber(join(runtimeDir, "openclaw.pid"));
    const port = readNumber(join(runtimeDir, "openclaw.port"));
    assert.ok(killed && port, "the runtime files name the gateway");
    pids.push(killed);

    // It waits for the port before the gateway dies, so it has it before anything of ours could.
    foreign = startForeignListener(port);
    process.kill(killed, "SIGKILL");
    await waitForCondition(() => foreign.lines.includes("listening"), `the other user's program did not get port ${port}`);
    await waitForCondition(() => !processAlive(killed), "the killed gateway is still there");

    // The panel's reconnect finds our gateway dead and the start path brings a new one.
    await waitForCondition(() => {
      const pid = readNumber(join(runtimeDir, "openclaw.pid"));
      return pid !== null && pid !== killed && processAlive(pid) && readNumber(join(runtimeDir, "openclaw.port")) !== null;
    }, "no new gateway was started", 600);
    await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
    const replacement = readNumber(join(runtimeDir, "openclaw.pid"));
    pids.push(replacement);
    assert.notEqual(readNumber(join(runtimeDir, "openclaw.port")), port);
    assert.equal(await app.execute("return document.body.textContent.includes('unauthorized')"), false);
    await settle(app);
    await screenshot(app, "copilot-after-port-taken");
    // Not a request, not an upgrade, not a frame.
    assert.deepEqual(foreign.lines, ["listening"]);
  } finally {
    await run.close();
    if (foreign) foreign.child.kill("SIGKILL");
  }
  for (const pid of pids) await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
});
