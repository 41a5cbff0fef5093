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
