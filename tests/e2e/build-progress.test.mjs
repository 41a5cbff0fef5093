// The build's progress line: a stage that takes long is shown again with its time, and nothing
// is printed once the step is done.
import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { progressLine } from "./build-progress.mjs";

test("a long stage is shown again every interval until the step is done", () => {
  mock.timers.enable({ apis: ["setInterval", "Date"], now: 0 });
  try {
    const lines = [];
    const stream = { isTTY: false, write: (text) => lines.push(text) };
    const progress = progressLine("standins", "building the front end", { stream, everyMs: 15_000 });
    progress.update("11408 modules, rendering and minifying the chunks", { now: true });
    for (let i = 0; i < 3; i++) mock.timers.tick(15_000);
    progress.done("11408 modules, done");
    mock.timers.tick(60_000);
    assert.deepEqual(lines, [
      "[standins] building the front end: 11408 modules, rendering and minifying the chunks (0 s)\n",
      "[standins] building the front end: 11408 modules, rendering and minifying the chunks (15 s)\n",
      "[standins] building the front end: 11408 modules, rendering and minifying the chunks (30 s)\n",
      "[standins] building the front end: 11408 modules, rendering and minifying the chunks (45 s)\n",
      "[standins] building the front end: 11408 modules, done (45 s)\n",
    ]);
  } finally {
    mock.timers.reset();
  }
});

// npm ci says nothing for about a minute: its step gets the heartbeat, and npm's lines follow.
test("npm ci is shown again while it runs, then its own output", async () => {
  const { mkdtempSync, writeFileSync, existsSync, readFileSync, rmSync } = await import("node:fs");
  const { tmpdir } = await import("node:os");
  const { join } = await import("node:path");
  const { npmCi } = await import("./npm-ci.mjs");
  const folder = mkdtempSync(join(tmpdir(), "korvex-npm-ci-"));
  try {
    // A stand-in npm: records its arguments, waits until the test has seen two heartbeats, then
    // ends as its first argument after "ci" says.
    const npm = join(folder, "npm");
    writeFileSync(
      npm,
      `#!/usr/bin/env node
const { existsSync, writeFileSync } = require("node:fs");
writeFileSync(${JSON.stringify(join(folder, "args"))}, JSON.stringify(process.argv.slice(2)));
const wait = () => existsSync(${JSON.stringify(join(folder, "go"))}) ? finish() : setTimeout(wait, 10);
const finish = () => {
  if (existsSync(${JSON.stringify(join(folder, "fail"))})) { console.error("npm error code E404"); process.exit(1); }
  console.log("added 3 packages in 1s");
};
wait();
`,
      { mode: 0o755 },
    );
    const run = async () => {
      rmSync(join(folder, "go"), { force: true });
      const lines = [];
      const stream = {
        isTTY: false,
        write(text) {
          lines.push(text);
          if (lines.filter((line) => line.includes("installing the locked packages")).length >= 3) writeFileSync(join(folder, "go"), "");
        },
      };
      const outcome = await npmCi({ cwd: folder, what: "web/", tag: "setup", npm, stream, everyMs: 20 }).then(
        () => "done",
        (error) => error.message,
      );
      return { outcome, lines: lines.map((line) => line.replace(/\(\d+ s\)/, "(<t>)")) };
    };

    const ok = await run();
    assert.equal(ok.outcome, "done");
    assert.deepEqual(JSON.parse(readFileSync(join(folder, "args"), "utf8")), ["ci", "--no-audit", "--no-fund"]);
    assert.deepEqual(ok.lines.slice(0, 3), Array(3).fill("[setup] npm ci (web/): installing the locked packages (<t>)\n"));
    assert.deepEqual(ok.lines.filter((line) => !line.includes("installing")), ["[setup] npm ci (web/): done (<t>)\n", "added 3 packages in 1s\n"]);

    writeFileSync(join(folder, "fail"), "");
    const failed = await run();
    assert.match(failed.outcome, /npm ci in .* failed \(exit 1\)/);
    assert.deepEqual(failed.lines.filter((line) => !line.includes("installing")), ["[setup] npm ci (web/): failed (exit 1) (<t>)\n", "npm error code E404\n"]);
    assert.ok(existsSync(join(folder, "go")));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
