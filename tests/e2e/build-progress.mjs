// Progress of the long build steps (npm ci, the front end, the program) on the launcher's terminal:
// on a terminal one line rewritten in place, elsewhere (a log, CI) a line now and then and at the
// end. Every step says what it does from its start, and a step that says nothing new for 15 s is
// shown again with its time, once.

import { spawn } from "node:child_process";

const LOG_EVERY_MS = 15_000;

/**
 * A progress line for one step, printed as "[<tag>] <what>: <status> (<seconds> s)". `update`
 * takes the status so far; `done` prints the last one. Elsewhere than on a terminal, a status is
 * printed when it is worth a line of its own (`now`) or when the last line is `everyMs` old; and
 * when no line came for `everyMs`, the current status is printed again with its time (on a
 * terminal the line is rewritten in place), so a long stage is never silent and no line is printed
 * twice. `timers` stands in for the global timer functions in tests.
 */
export function progressLine(tag, what, { stream = process.stderr, quiet = false, everyMs = LOG_EVERY_MS, timers = globalThis } = {}) {
  const started = Date.now();
  let lastLogged = 0;
  let shown = "";
  let current = "";
  let heartbeat = null;
  let ended = false;
  const elapsed = () => `${Math.round((Date.now() - started) / 1000)} s`;
  const text = (status) => `[${tag}] ${what}: ${status} (${elapsed()})`;
  // The next showing of the current status, `everyMs` after the last line.
  const rearm = () => {
    if (heartbeat) timers.clearTimeout(heartbeat);
    heartbeat = timers.setTimeout(() => {
      heartbeat = null;
      if (!ended) show(current, true);
    }, everyMs);
    heartbeat.unref?.();
  };
  const show = (status, now) => {
    if (stream.isTTY) {
      const line = text(status);
      stream.write(`\r${line}${" ".repeat(Math.max(0, shown.length - line.length))}`);
      shown = line;
    } else if (now || Date.now() - lastLogged >= everyMs) {
      lastLogged = Date.now();
      stream.write(`${text(status)}\n`);
    } else return;
    rearm();
  };
  return {
    /** `now`: a new stage that is worth a line of its own at once. */
    update(status, { now = false } = {}) {
      if (quiet || ended) return;
      current = status;
      show(status, now || !heartbeat);
    },
    done(status) {
      if (ended) return;
      ended = true;
      if (heartbeat) timers.clearTimeout(heartbeat);
      heartbeat = null;
      if (quiet) return;
      stream.write(`${stream.isTTY ? "\r" : ""}${text(status)}${" ".repeat(Math.max(0, shown.length - text(status).length))}\n`);
    },
  };
}

/** The "[done/total]" of a Ninja status line, or null. */
export function ninjaStep(line) {
  const step = /^\[(\d+)\/(\d+)\]/.exec(line);
  return step ? { done: Number(step[1]), total: Number(step[2]) } : null;
}

/**
 * Runs a program as one build step with its progress line: "[<tag>] <what>: <start>" as it
 * starts, then the status `status(line)` gives for a line of its standard output (a text, or
 * {text, now} for a new stage; nothing keeps the status), and at its end `done(output)`'s text,
 * or "failed (exit <code>)". Resolves to the program's output (standard output and error); rejects
 * with the end of it when the program fails. `progress` options go to progressLine.
 */
export function runStep(program, args, { tag, what, start, status = () => null, done = () => "done", cwd, env = process.env, progress = {} } = {}) {
  return new Promise((resolve, reject) => {
    const line = progressLine(tag, what, progress);
    line.update(start, { now: true });
    const child = spawn(program, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    let partial = "";
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const lines = (partial + chunk).split("\n");
      partial = lines.pop();
      for (const text of lines) {
        const next = status(text);
        if (typeof next === "string") line.update(next);
        else if (next) line.update(next.text, { now: next.now });
      }
    });
    child.stderr.on("data", (chunk) => (output += chunk));
    child.once("error", (error) => {
      line.done(`could not start ${program}: ${error.message}`);
      reject(new Error(`${what}: ${error.message}`));
    });
    child.once("close", (code, signal) => {
      if (code === 0) {
        line.done(done(output));
        resolve(output);
        return;
      }
      const ended = `failed (${signal ?? `exit ${code}`})`;
      line.done(ended);
      reject(new Error(`${what} ${ended}:\n${output.slice(-4000)}`));
    });
  });
}
