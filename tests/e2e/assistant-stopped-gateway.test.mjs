// A gateway that stops answering (SIGSTOP) in the real program: it is not "running" any more.
// Opening the assistant's section again runs the status check, which finds that the gateway does
// not answer its health path, stops it (its process group, stopped or not) and has a new one
// started; the panel connects to the new one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive, waitForCondition, processStopped } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { has, screenshot } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';

test("a stopped gateway is stopped and replaced when the assistant's section is opened again", { timeout: 900_000 }, async (t) => {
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
    // The status check asks the stopped gateway (2 s at most), stops it and starts another.
    await waitForCondition(() => !existsSync(`/proc/${stopped}`), "the stopped gateway was not stopped (or stayed a zombie)");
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
