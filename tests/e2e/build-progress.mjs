// Progress of the long build steps (the front end, the program) on the launcher's terminal: on a
// terminal one line rewritten in place, elsewhere (a log, CI) a line now and then and at the end.

const LOG_EVERY_MS = 15_000;

/**
 * A progress line for one step, printed as "[<tag>] <what>: <status> (<seconds> s)". `update`
 * takes the status so far; `done` prints the last one. While a status stands, the line is shown
 * again every `everyMs` with its time, so a long stage is never silent (in place on a terminal,
 * a line every `everyMs` elsewhere). `timers` stands in for the global timer functions in tests.
 */
export function progressLine(tag, what, { stream = process.stderr, quiet = false, everyMs = LOG_EVERY_MS, timers = globalThis } = {}) {
  const started = Date.now();
  let lastLogged = 0;
  let shown = "";
  let current = "";
  let heartbeat = null;
  const elapsed = () => `${Math.round((Date.now() - started) / 1000)} s`;
  const text = (status) => `[${tag}] ${what}: ${status} (${elapsed()})`;
  const show = (status, now) => {
    if (stream.isTTY) {
      const line = text(status);
      stream.write(`\r${line}${" ".repeat(Math.max(0, shown.length - line.length))}`);
      shown = line;
    } else if (now || Date.now() - lastLogged >= everyMs) {
      lastLogged = Date.now();
      stream.write(`${text(status)}\n`);
    }
  };
  return {
    /** `now`: a new stage that is worth a line of its own at once. */
    update(status, { now = false } = {}) {
      if (quiet) return;
      current = status;
      show(status, now);
      if (!heartbeat) {
        heartbeat = timers.setInterval(() => show(current, true), everyMs);
        heartbeat.unref?.();
      }
    },
    done(status) {
      if (heartbeat) timers.clearInterval(heartbeat);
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
