// Progress of the long build steps (the front end, the program) on the launcher's terminal: on a
// terminal one line rewritten in place, elsewhere (a log, CI) a line now and then and at the end.

const LOG_EVERY_MS = 15_000;

/**
 * A progress line for one step, printed as "[<tag>] <what>: <status> (<seconds> s)". `update`
 * takes the status so far; `done` prints the last one.
 */
export function progressLine(tag, what, { stream = process.stderr, quiet = false } = {}) {
  const started = Date.now();
  let lastLogged = 0;
  let shown = "";
  const elapsed = () => `${Math.round((Date.now() - started) / 1000)} s`;
  const text = (status) => `[${tag}] ${what}: ${status} (${elapsed()})`;
  return {
    /** `now`: a new stage that is worth a line of its own at once. */
    update(status, { now = false } = {}) {
      if (quiet) return;
      if (stream.isTTY) {
        const line = text(status);
        stream.write(`\r${line}${" ".repeat(Math.max(0, shown.length - line.length))}`);
        shown = line;
      } else if (now || Date.now() - lastLogged >= LOG_EVERY_MS) {
        lastLogged = Date.now();
        stream.write(`${text(status)}\n`);
      }
    },
    done(status) {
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
