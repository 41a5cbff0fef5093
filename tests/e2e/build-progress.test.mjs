// The build's progress line: every step says what it does from its start, a stage that takes
// long is shown again with its time, once, and nothing is printed once the step is done.
import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { progressLine, runStep } from "./build-progress.mjs";

test("a long stage is shown again every interval until the step is done", () => {
  mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: 0 });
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

// A log's lines of one step, for each way its updates can fall against the heartbeat: a new stage
// just before, at or just after the moment the heartbeat is due, updates that come faster than the
// interval, and none for a long while. Whatever the order, no line is printed twice, the log is
// never silent for longer than the interval, and lines of the same stage are an interval apart.
const HEARTBEAT_CASES = [
  ["a new stage just before the heartbeat", [[0, "a", true], [14_999, "b", true]], 40_000],
  ["a new stage as the heartbeat is due", [[0, "a", true], [15_000, "b", true], [30_000, "c", true]], 50_000],
  ["a new stage just after it", [[0, "a", true], [15_001, "b", true]], 40_000],
  ["counts faster than the interval", Array.from({ length: 120 }, (_, i) => [i * 500, `step ${i}`, false]), 70_000],
  ["counts around the heartbeat", [[0, "a", true], [14_999, "n 1", false], [15_000, "n 2", false], [15_001, "n 3", false], [29_999, "n 4", false], [30_000, "n 5", false]], 50_000],
  ["a long silent stage", [[0, "a", true]], 100_000],
];
for (const [name, updates, until] of HEARTBEAT_CASES) {
  test(`heartbeat: ${name}`, () => {
    mock.timers.enable({ apis: ["setTimeout", "setInterval", "Date"], now: 0 });
    try {
      const lines = [];
      const stream = { isTTY: false, write: (text) => lines.push({ at: Date.now(), text }) };
      const progress = progressLine("run", "a step", { stream, everyMs: 15_000 });
      // The clock goes a millisecond at a time, so each timer runs at its own moment.
      let now = 0;
      const advance = (to) => {
        for (; now < to; now++) mock.timers.tick(1);
      };
      for (const [at, status, stage] of updates) {
        advance(at);
        progress.update(status, { now: stage });
      }
      advance(until);
      progress.done("done");
      const ended = lines.length;
      advance(until + 60_000);
      assert.equal(lines.length, ended, "a line after the step was done");

      const texts = lines.map((line) => line.text);
      assert.equal(new Set(texts).size, texts.length, `a line printed twice:\n${texts.join("")}`);
      for (let i = 1; i < lines.length; i++) {
        assert.ok(lines[i].at - lines[i - 1].at <= 15_000, `silent from ${lines[i - 1].at} to ${lines[i].at}`);
      }
      // A stage announced "now" may follow at once; anything else comes an interval after the line before.
      const stages = new Set(updates.filter(([, , stage]) => stage).map(([at, status]) => `${at}:${status}`));
      for (let i = 1; i < lines.length - 1; i++) {
        const status = /: (.*) \(\d+ s\)\n$/.exec(lines[i].text)[1];
        if (!stages.has(`${lines[i].at}:${status}`)) assert.ok(lines[i].at - lines[i - 1].at >= 15_000, `${texts[i - 1]}${texts[i]}`);
      }
      assert.match(texts.at(-1), /a step: done \(\d+ s\)\n$/);
      assert.equal(lines.at(-1).at, until);
      // The first line is there from the step's start.
      assert.equal(lines[0].at, 0);
    } finally {
      mock.timers.reset();
    }
  });
}

// A program that says nothing for a while (CMake configuring, Vite starting): its step is named
// as it starts and shown again while it is silent, its lines become the status, and its end is told.
test("a step run as a program is named from its start, then by its lines, then its end", async () => {
  const { mkdtempSync, writeFileSync, existsSync, rmSync } = await import("node:fs");
  const { tmpdir } = await import("node:os");
  const { join } = await import("node:path");
  const folder = mkdtempSync(join(tmpdir(), "korvex-step-"));
  try {
    // Silent until the test has seen the step's first lines, then two status lines, then it ends as "fail" says.
    const program = join(folder, "program");
    writeFileSync(
      program,
      `#!/usr/bin/env node
const { existsSync } = require("node:fs");
const wait = () => existsSync(${JSON.stringify(join(folder, "go"))}) ? finish() : setTimeout(wait, 10);
const finish = () => {
  console.log("-- Checking for module 'gtk+-3.0'");
  console.log("noise");
  console.log("-- Found PkgConfig");
  console.error("CMake Error: something");
  process.exit(existsSync(${JSON.stringify(join(folder, "fail"))}) ? 3 : 0);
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
          lines.push(text.replace(/\(\d+ s\)/, "(<t>)"));
          if (lines.length >= 2) writeFileSync(join(folder, "go"), "");
        },
      };
      const outcome = await runStep(program, [], {
        tag: "standins",
        what: "configuring the program",
        start: "running CMake",
        status: (line) => (line.startsWith("-- ") ? line.slice(3) : null),
        progress: { stream, everyMs: 20 },
      }).then(
        (output) => `resolved: ${output.includes("Found PkgConfig")}`,
        (error) => error.message,
      );
      return { outcome, lines };
    };

    const ok = await run();
    assert.equal(ok.outcome, "resolved: true");
    assert.deepEqual(ok.lines.slice(0, 2), Array(2).fill("[standins] configuring the program: running CMake (<t>)\n"));
    assert.equal(ok.lines.at(-1), "[standins] configuring the program: done (<t>)\n");
    assert.ok(!ok.lines.some((line) => line.includes("noise")));

    writeFileSync(join(folder, "fail"), "");
    const failed = await run();
    assert.match(failed.outcome, /^configuring the program failed \(exit 3\):\n[^]*CMake Error: something/);
    assert.equal(failed.lines.at(-1), "[standins] configuring the program: failed (exit 3) (<t>)\n");
    assert.ok(existsSync(join(folder, "go")));

    const missing = await runStep(join(folder, "no-such-program"), [], { tag: "t", what: "a step", start: "starting", progress: { stream: { isTTY: false, write() {} } } }).catch((error) => error.message);
    assert.match(missing, /^a step: spawn .*ENOENT/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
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
