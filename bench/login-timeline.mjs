// Where a start's time goes on the page, up to the login page: the page's navigation and
// resource timing, its paint entries (the first contentful paint is the login page's build-time
// picture in index.html, drawn before any script runs; it takes no input) and the moment the live
// login page is there and usable (its sign-in button outside the picture, once the frame after it
// has been drawn), in ms from the program's process start. The program
// starts through WebDriver (fresh home, private Xvfb), so its figures are a little above
// login-paint.mjs's.
//
//   node bench/login-timeline.mjs --program <korvex-site> [--rounds 3]

import { spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { freePort } from "../tests/e2e/webdriver.mjs";
import { descendants, freshHomeEnv, median, startXvfb } from "./support.mjs";

const args = process.argv.slice(2);
const programAt = args.indexOf("--program");
if (programAt === -1) throw new Error("--program <korvex-site> is needed");
const program = args[programAt + 1];
const roundsAt = args.indexOf("--rounds");
const rounds = roundsAt === -1 ? 3 : Number(args[roundsAt + 1]);
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const bootMs = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]) * 1000;
const TICKS_PER_S = 100;
/** When a process started, in ms since the epoch (from /proc, to the clock tick). */
function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootMs + (Number(fields[19]) * 1000) / TICKS_PER_S;
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body ? { "Content-Type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const parsed = JSON.parse((await response.text()) || "{}");
  if (!response.ok) throw new Error(JSON.stringify(parsed));
  return parsed.value;
}

// Resolves once the live login page's sign-in button is there (not the picture's, which is inert)
// and the frame after it has been drawn.
const LOGIN_SHOWN = `
  const done = arguments[arguments.length - 1];
  const live = () => [...document.querySelectorAll("[data-testid=login-submit]")].some((b) => !b.closest("[inert]"));
  const wait = () => {
    if (!live()) return setTimeout(wait, 10);
    const at = performance.now();
    requestAnimationFrame(() => setTimeout(() => done({ shown: at, drawn: performance.now() })));
  };
  wait();`;

const TIMING = `
  const nav = performance.getEntriesByType("navigation")[0] ?? {};
  return {
    origin: performance.timeOrigin,
    nav: { responseEnd: nav.responseEnd, domInteractive: nav.domInteractive, domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd },
    resources: performance.getEntriesByType("resource").map((e) => ({ name: e.name.replace(/^.*\\//, ""), start: e.startTime, end: e.responseEnd })),
    paint: performance.getEntriesByType("paint").map((e) => ({ name: e.name, start: e.startTime })),
  };`;

const xvfb = await startXvfb();
const all = [];
try {
  for (let round = 1; round <= rounds; round++) {
    const { home, env } = freshHomeEnv(xvfb.display);
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
    const base = `http://127.0.0.1:${port}`;
    try {
      for (let tries = 0; ; tries++) {
        try {
          await request(base, "GET", "/status");
          break;
        } catch (error) {
          if (tries > 400) throw error;
          await delay(50);
        }
      }
      const capabilities = { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args: ["--automation"] } } };
      const session = await request(base, "POST", "/session", { capabilities });
      const app = descendants(driver.pid).find((p) => p.name === "korvex-site");
      const start = startEpochMs(app.pid);
      const at = `/session/${session.sessionId}`;
      const login = await request(base, "POST", `${at}/execute/async`, { script: LOGIN_SHOWN, args: [] });
      const page = await request(base, "POST", `${at}/execute/sync`, { script: TIMING, args: [] });
      await request(base, "DELETE", at).catch(() => {});
      const since = (ms) => ms + page.origin - start;
      const events = [["page time origin", page.origin - start]];
      for (const [name, ms] of Object.entries(page.nav)) if (ms) events.push([`navigation ${name}`, since(ms)]);
      for (const r of page.resources) events.push([`fetched ${r.name} (${(r.end - r.start).toFixed(0)} ms)`, since(r.end)]);
      for (const p of page.paint) events.push([`paint ${p.name}`, since(p.start)]);
      events.push(["login page there (usable)", since(login.shown)], ["login page drawn (usable)", since(login.drawn)]);
      events.sort((a, b) => a[1] - b[1]);
      console.log(`round ${round}:`);
      for (const [name, ms] of events) console.log(`  ${ms.toFixed(0).padStart(7)}  ${name}`);
      all.push(new Map(events.map(([name, ms]) => [name.replace(/ \(\d+ ms\)$/, ""), ms])));
    } finally {
      driver.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
      rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
    }
  }
  if (rounds > 1) {
    console.log(`medians of ${rounds} rounds:`);
    const rows = [...all[0].keys()].map((name) => [name, median(all.map((m) => m.get(name)).filter((v) => v !== undefined))]);
    for (const [name, ms] of rows.sort((a, b) => a[1] - b[1])) console.log(`  ${ms.toFixed(0).padStart(7)}  ${name}`);
  }
} finally {
  xvfb.stop();
}
