// Memory per walk: the real program against the stand-ins (through WebDriver, private Xvfb),
// signed in, walks every main screen (the dashboard, each section of a site's workspace with
// the page editor, the marketplace and the assistant with a streamed answer and each of its
// tabs) `--walks` times and records the RSS and PSS of its processes (host, WebKit web process,
// network process, and the local gateway's `node` once the assistant has started it) at the
// login page and after each walk, each time once the program has been idle for `--idle-s` and
// its web process's memory has then held still for a few seconds (its heap is collected and
// handed back in steps for up to a minute after a walk; a sample taken within them lands
// anywhere on the way down, tens of MiB apart, and counts memory not yet handed back as kept). Beside it, the floor: a bare window of our host
// layer with a static page. The growth per walk is the least-squares slope over walks 2..N (the
// first walk loads what is loaded once).
//
//   node bench/memory-walk.mjs [--walks 8] [--idle-s 60] [--program <label>=<korvex-site>]
//
// Without --program it builds the program against the stand-ins (build/standins/program); a
// saved build must have been built against the stand-ins on the ports they have now
// (build/standins/ports.json keeps them from run to run).

import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { setTimeout as sleep } from "node:timers/promises";
import { enterSection, enterSite, startStandins, writeLauncherSession } from "../tests/e2e/standins.mjs";
import { has, settle, signIn, startApp } from "../tests/e2e/webdriver.mjs";
import { buildBenchHelpers, buildBenchPrograms, descendants, freshHomeEnv, log, programMemory, programsFromArgs, slope, startXvfb } from "./support.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const walks = Number(option("--walks", "8"));
const idleMs = Number(option("--idle-s", "60")) * 1000;
// A slope over walks 2..N needs two of them at least.
if (!Number.isInteger(walks) || walks < 3) throw new Error(`--walks needs a whole number of 3 or more, got "${option("--walks")}"`);
if (!(idleMs >= 0)) throw new Error(`--idle-s needs a number of seconds, got "${option("--idle-s")}"`);

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const SECTIONS = ["overview", "orders", "products", "import", "collections", "categories", "inventory", "shipping", "payments", "promotions", "editor", "marketplace", "settings", "copilot"];
const ASSISTANT_TABS = ["skills", "employees", "cron", "connectors", "agents", "approvals", "config", "usage", "chat"];
const PROCESSES = ["host", "web", "network", "gateway"];
const ASSISTANT_REPLY = '[data-testid="message-assistant"]';
// The stand-in's answer to this walk's message (the reply whose id was not there before it was
// sent), streamed in: a tool card, then text with highlighted code and a diagram. Earlier
// walks' replies stay in the conversation, so the checks look at the new reply only.
const NEW_REPLY = `const before = arguments[0];
  return [...document.querySelectorAll('${ASSISTANT_REPLY}')].find((m) => !before.includes(m.dataset.messageId)) ?? null;`;
const REPLY_DONE = [
  `return document.querySelectorAll('[data-testid="tool-chip"]').length > arguments[1]`,
  `return !document.querySelector('${ASSISTANT_REPLY} [data-testid="caret"]')`,
  `const reply = (() => { ${NEW_REPLY} })(); return !!reply?.querySelector('[data-testid="code-block"] pre[data-highlighted="true"]')`,
  `const reply = (() => { ${NEW_REPLY} })(); return !!reply?.querySelector('[data-testid="mermaid-diagram"] img')`,
];

const total = (m, kind) => PROCESSES.reduce((sum, name) => sum + m[name][kind], 0);
const pair = (rss, pss) => `${rss.toFixed(0).padStart(4)}/${pss.toFixed(0).padStart(4)}`;
const row = (label, m) =>
  `${label.padEnd(16)} ${PROCESSES.map((name) => `${name} ${pair(m[name].rss, m[name].pss)}`).join("  ")}` +
  `  total ${pair(total(m, "rss"), total(m, "pss"))}`;

// Still: the web process's RSS within STILL_MIB over STILL_S one-second samples; given up on
// (and said) STILL_MAX_S after the idle time.
const STILL_MIB = 1;
const STILL_S = 5;
const STILL_MAX_S = 60;

async function idleThenMeasure(pid) {
  await sleep(idleMs);
  const recent = [];
  for (let second = 0; second < STILL_MAX_S; second++) {
    const measured = programMemory(pid);
    recent.push(measured.web.rss);
    if (recent.length > STILL_S) recent.shift();
    if (recent.length === STILL_S && Math.max(...recent) - Math.min(...recent) <= STILL_MIB) return measured;
    await sleep(1000);
  }
  log(`the web process's memory did not hold still within ${STILL_MAX_S} s after the idle time; taken as it is`);
  return programMemory(pid);
}

/** The floor: the bare page's processes once its page is shown and the process is idle. */
async function bareFloor(bare, display) {
  const { home, env } = freshHomeEnv(display);
  const child = spawn(bare, [], { env, stdio: "ignore" });
  try {
    for (let i = 0; i < 600 && !descendants(child.pid).some((p) => p.name === "WebKitWebProces"); i++) await sleep(100);
    return await idleThenMeasure(child.pid);
  } finally {
    child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  }
}

/** Clicks an element once it is there (a page that is still loading has not drawn it yet). */
async function clickWhenThere(app, selector) {
  await app.waitFor(has(selector), { timeoutMs: 60_000 });
  await app.clickOn(selector);
}

/** The signed-in dashboard with the demo's sites, in a document that has finished loading. */
async function dashboardShown(app) {
  await app.waitFor(
    "return document.readyState === 'complete' && !!document.querySelector('[data-testid=\"page-dashboard\"]') && document.querySelectorAll('[data-testid=\"site-card\"]').length === 3",
    { timeoutMs: 120_000 },
  );
}

async function toDashboard(app) {
  await clickWhenThere(app, '[data-testid="rail-overview"]');
  await dashboardShown(app);
}

async function walkAssistant(app, walk) {
  await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
  await app.waitFor(has('[data-testid="chat-empty-state"], [data-testid="chat-message-view"] [data-message-id]'), { timeoutMs: 60_000 });
  await app.type(await app.findElement('[data-testid="composer-input"]'), `帮我看看春季茶礼盒最近 7 天的订单 (${walk})`);
  const before = await app.execute(`return [...document.querySelectorAll('${ASSISTANT_REPLY}')].map((m) => m.dataset.messageId)`);
  const chips = await app.execute("return document.querySelectorAll('[data-testid=\"tool-chip\"]').length");
  await app.click(await app.findElement('[data-testid="send-button"]'));
  await app.waitFor(`return !!(() => { ${NEW_REPLY} })()`, { args: [before], timeoutMs: 60_000 });
  for (const part of REPLY_DONE) await app.waitFor(part, { args: [before, chips], timeoutMs: 60_000 });
  for (const tab of ASSISTANT_TABS) {
    await clickWhenThere(app, `[data-testid="tab-${tab}"]`);
    await app.waitFor(`return document.querySelector('[data-testid="tab-${tab}"]')?.getAttribute("aria-selected") === "true"`);
    await settle(app);
  }
}

async function walk(app, number) {
  await toDashboard(app);
  await app.waitFor(has('[data-testid="live-orders"]'), { timeoutMs: 60_000 });
  await enterSite(app);
  for (const section of SECTIONS) {
    await enterSection(app, section);
    if (section === "editor") {
      await app.waitFor(has('[data-testid="canvas-block-cta"]'), { timeoutMs: 60_000 });
      await app.clickOn('[data-testid="canvas-block-hero"] button');
      await app.waitFor(has('[data-testid="block-edit-panel"]'));
    } else if (section === "marketplace") {
      await app.waitFor(has('[data-testid="marketplace-row-ext_seo_boost"]'), { timeoutMs: 60_000 });
    } else if (section === "products") {
      await app.waitFor("return document.querySelectorAll('[data-testid=\"product-row\"]').length === 5", { timeoutMs: 60_000 });
    } else if (section === "copilot") {
      await walkAssistant(app, number);
    }
    await settle(app);
  }
  await toDashboard(app);
  await settle(app);
}

const given = programsFromArgs(args)[0];
const built = given ? { standins: await startStandins(), binary: given.path, ...buildBenchHelpers() } : await buildBenchPrograms();
const program = built.binary;
log(`measuring ${program}`);
const xvfb = await startXvfb();
process.env.DISPLAY = xvfb.display;
let app;
const cleanup = [];
try {
  const floor = await bareFloor(built.bare, xvfb.display);
  const { home, env } = freshHomeEnv(xvfb.display);
  cleanup.push(() => rmSync(home, { recursive: true, force: true }), () => rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true }));
  writeLauncherSession(home, { userKey: built.standins.userKey, orgId: built.standins.demoUser.orgId, scopes: built.standins.demoUser.scopes });
  app = await startApp({ binary: program, home });
  const programPid = descendants(app.driverPid).find((p) => p.name === "korvex-site")?.pid;
  if (!programPid) throw new Error("the program's process was not found under the driver");
  await app.waitFor(has('[data-testid="login-submit"]'), { timeoutMs: 120_000 });
  await settle(app);
  const rows = [row("bare page", floor), row("login page", await idleThenMeasure(programPid))];
  console.log(rows.join("\n"));
  await signIn(app, built.standins.user);
  // The sign-in loads the application anew: the walk starts once its dashboard is there.
  await dashboardShown(app);
  const after = [];
  for (let number = 1; number <= walks; number++) {
    const started = Date.now();
    await walk(app, number);
    const measured = await idleThenMeasure(programPid);
    after.push(measured);
    const page = await app.execute(`return [document.getElementsByTagName("*").length, document.head.children.length, document.querySelectorAll("style").length, document.querySelectorAll("img").length, document.querySelectorAll("svg").length]`);
    const line = `${row(`after walk ${number}`, measured)}  (page: ${page[0]} elements, ${page[1]} in head, ${page[2]} styles, ${page[3]} images, ${page[4]} svg)`;
    rows.push(line);
    console.log(line);
    log(`walk ${number} took ${((Date.now() - started) / 1000).toFixed(0)} s`);
  }
  console.log("\nRSS/PSS in MiB. The web process's growth from walk to walk (RSS/PSS):");
  for (let i = 1; i < after.length; i++) {
    console.log(`  walk ${i} -> ${i + 1}: ${(after[i].web.rss - after[i - 1].web.rss).toFixed(1)} / ${(after[i].web.pss - after[i - 1].web.pss).toFixed(1)}`);
  }
  // From the second walk on: the first one loads the chunks, the highlighter and the diagram library.
  const fromSecond = after.slice(1);
  const slopeOf = (value) => slope(fromSecond.map(value)).toFixed(1);
  console.log(`Growth per walk, least-squares slope over walks 2..${walks} (RSS/PSS MiB per walk):`);
  for (const name of PROCESSES) console.log(`  ${name.padEnd(8)} ${slopeOf((m) => m[name].rss)} / ${slopeOf((m) => m[name].pss)}`);
  console.log(`  ${"total".padEnd(8)} ${slopeOf((m) => total(m, "rss"))} / ${slopeOf((m) => total(m, "pss"))}`);
} finally {
  await app?.close().catch(() => {});
  await built.standins.stop();
  xvfb.stop();
  for (const step of cleanup) step();
}
