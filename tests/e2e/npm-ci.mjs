// `npm ci` with the build's heartbeat: npm says nothing until it is done (about a minute on a first
// run), so its step is shown with its time every 15 s, like the build's other long steps, and
// npm's own lines follow once it ends.
//   node tests/e2e/npm-ci.mjs <tag> <folder with package-lock.json>

import { spawn } from "node:child_process";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { progressLine } from "./build-progress.mjs";

/**
 * Runs `npm ci --no-audit --no-fund` in `cwd`, with the progress line "[<tag>] npm ci (<what>)".
 * Resolves once npm succeeded; rejects with npm's exit after its output was shown. `npm` and
 * `everyMs` stand in for the real program and interval in tests.
 */
export function npmCi({ cwd, what = cwd, tag, npm = "npm", stream = process.stderr, everyMs } = {}) {
  return new Promise((done, fail) => {
    const progress = progressLine(tag, `npm ci (${what})`, { stream, everyMs });
    progress.update("installing the locked packages", { now: true });
    const child = spawn(npm, ["ci", "--no-audit", "--no-fund"], { cwd, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.once("error", (error) => {
      progress.done(`could not start npm: ${error.message}`);
      fail(error);
    });
    child.once("close", (code, signal) => {
      const ended = code === 0 ? "done" : `failed (${signal ?? `exit ${code}`})`;
      progress.done(ended);
      if (output.trim() !== "") stream.write(`${output.trimEnd()}\n`);
      if (code === 0) done();
      else fail(new Error(`npm ci in ${cwd} ${ended}`));
    });
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const [tag, folder] = process.argv.slice(2);
  if (!tag || !folder) {
    process.stderr.write("usage: node tests/e2e/npm-ci.mjs <tag> <folder>\n");
    process.exit(2);
  }
  npmCi({ cwd: resolve(folder), what: folder, tag }).catch(() => process.exit(1));
}
