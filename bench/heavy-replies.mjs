// Heavy replies in the assistant's chat: the real program against the stand-ins (through
// WebDriver, private Xvfb), one fresh program per reply and round. The stand-in gateway answers
// a message "heavy:<name>" with a reply of web/tests/fakes/gateway/heavy-replies.mjs:
//
//   streamed-text  about 4.7 MB of ordinary markdown, in 48 steps 100 ms apart (each carrying
//                  the whole text so far, as the gateway sends them)
//   code-block     one code block of about 1.25 MB
//   nested-list    a list nested 1,000 levels deep
//   table          a table of 3,000 rows
//   diagram        a diagram of 3,000 edges
//   huge-event     one event of 64 MiB
//   side-result    a "chat.side_result" of 30 MiB (the side panel opens with it)
//   tool-result    a tool whose result is 30 MiB (its card opened, its whole output shown)
//   tool-args      a tool called with 10 MB of arguments (its card opened)
//
// For each it measures, from the send until the reply is shown and the page has then been
// still for 2 s: the main thread's longest block and its total blocked time (the time beyond
// 50 ms of every block), taken in the page from the gaps between its animation frames; the time
// until the reply was shown; and the web process's RSS (MiB) before the send and at its peak.
// Then it opens another session and the reply's session again and measures that opening the
// same way. A page that does not answer for `--timeout-s` counts as hung; a measurement that
// fails or stalls before the reply is sent (a gateway start past its limit, a program that does
// not start) counts as failed with its reason, and the run goes on. Prints, per reply and
// program, the median of the rounds with their spread, and the machine's load.
//
//   node bench/heavy-replies.mjs [--rounds 3] [--replies streamed-text,table] [--timeout-s 420]
//                                [--program <label>=<korvex-site>]...
//
// Without --program it builds the program against the stand-ins (build/standins/program); with
// several, every round measures each of them in turn.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { enterSection, enterSite, startStandins, writeLauncherSession } from "../tests/e2e/standins.mjs";
import { has, signIn, startApp } from "../tests/e2e/webdriver.mjs";
import { buildBenchPrograms, descendants, log, memoryOf, programsFromArgs, spread, startXvfb } from "./support.mjs";

const ALL_REPLIES = ["streamed-text", "code-block", "nested-list", "table", "diagram", "huge-event", "side-result", "tool-result", "tool-args"];

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const rounds = Number(option("--rounds", "3"));
const replies = option("--replies", ALL_REPLIES.join(",")).split(",");
const timeoutMs = Number(option("--timeout-s", "420")) * 1000;
if (!Number.isInteger(rounds) || rounds < 1) throw new Error(`--rounds needs a whole number of 1 or more, got "${option("--rounds")}"`);
for (const name of replies) if (!ALL_REPLIES.includes(name)) throw new Error(`no heavy reply "${name}"; there are ${ALL_REPLIES.join(", ")}`);
if (!(timeoutMs > 0)) throw new Error(`--timeout-s needs a number of seconds, got "${option("--timeout-s")}"`);

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const MAIN_SESSION = "agent:copilot:main";
const OTHER_SESSION = "agent:copilot:direct:5a0c1e2f-0000-4000-8000-00000000d001";
const STILL_MS = 2000;

// The probe: every animation frame notes the time since the one before; beyond a frame's 16.7 ms
// it is time the page could not draw, the main thread blocked. It also notes whether the
// connection indicator left "open" (a refused frame).
const INSTALL_PROBE = `
  const probe = { started: performance.now(), last: performance.now(), longest: 0, blocked: 0, lastBlockAt: performance.now(), leftOpen: false, blocks: [] };
  if (window.__heavyProbe) window.__heavyProbe.stopped = true;
  window.__heavyProbe = probe;
  const frame = (now) => {
    if (probe.stopped) return;
    const block = now - probe.last - 1000 / 60;
    if (block > 50) {
      probe.blocks.push([Math.round(probe.last), Math.round(block)]);
      probe.blocked += block - 50;
      probe.lastBlockAt = now;
    }
    probe.longest = Math.max(probe.longest, block);
    probe.last = now;
    if (document.querySelector('[data-testid="connection-indicator"]')?.dataset.status !== "open") probe.leftOpen = true;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;`;

// The last assistant reply of the chat, shown whole (no caret), with what the reply needs drawn.
const REPLY = `const reply = [...document.querySelectorAll('[data-testid="message-assistant"]')].pop();
  const whole = !!reply && !reply.querySelector('[data-testid="caret"]');`;
const SHOWN = {
  "streamed-text": `${REPLY} return whole;`,
  "code-block": `${REPLY} return whole && !!reply.querySelector('[data-testid="code-block"] pre[data-highlighted="true"]');`,
  "nested-list": `${REPLY} return whole && !!reply.querySelector("li");`,
  table: `${REPLY} return whole && !!reply.querySelector("table");`,
  diagram: `${REPLY} return whole && !!reply.querySelector('[data-testid="mermaid-diagram"] img, [data-testid="mermaid-error"], [data-testid="mermaid-large"]');`,
  // Shown: the final line after the event, or the connection closed and open again (a client that refuses the frame).
  "huge-event": `${REPLY} const probe = window.__heavyProbe;
    const open = !!document.querySelector('${CONNECTED}');
    return open && ((whole && reply.textContent.includes("大事件之后的结尾")) || probe.leftOpen);`,
  // Shown: the side panel with the result's first page, and the reply.
  "side-result": `${REPLY} return whole && !!document.querySelector('[data-testid="side-result-text"]');`,
  // Shown: the card opened (a press on its chip), then its whole output (a press on 原始输出), and the reply.
  "tool-result": `${REPLY} const card = document.querySelector('[data-testid="tool-card"]');
    if (!whole || !card) return false;
    const chip = card.querySelector('[data-testid="tool-chip"]');
    if (chip.getAttribute("aria-expanded") !== "true") { chip.click(); return false; }
    const toggle = [...card.querySelectorAll("button")].find((b) => b.textContent === "原始输出");
    if (toggle) { toggle.click(); return false; }
    return !!card.querySelector('[data-testid="tool-result-text"]') && [...card.querySelectorAll("button")].some((b) => b.textContent === "收起");`,
  // Shown: the card opened (a press on its chip) with its arguments, and the reply.
  "tool-args": `${REPLY} const card = document.querySelector('[data-testid="tool-card"]');
    if (!whole || !card) return false;
    const chip = card.querySelector('[data-testid="tool-chip"]');
    if (chip.getAttribute("aria-expanded") !== "true") { chip.click(); return false; }
    return !!card.querySelector('[data-testid="tool-args"]');`,
};
// Opening the session again: the reply shown again from the history (side results and tool cards are not part of it).
const SHOWN_AGAIN = { "huge-event": SHOWN["streamed-text"], "side-result": SHOWN["streamed-text"], "tool-result": SHOWN["streamed-text"], "tool-args": SHOWN["streamed-text"] };
// When the reply is first seen shown (polled every 200 ms or so), the probe notes the time.
const probeIfShown = (shown) => `const shown = (() => { ${shown} })();
  const p = window.__heavyProbe;
  if (!shown) return null;
  p.shownAt ??= performance.now();
  return { longest: p.longest, blocked: p.blocked, still: performance.now() - p.lastBlockAt, shownAfter: p.shownAt - p.started };`;

/** The web process of a program (the largest, if several). */
function webProcess(programPid) {
  const pids = descendants(programPid).filter((p) => p.name === "WebKitWebProces").map((p) => p.pid);
  if (pids.length === 0) throw new Error("the program has no web process");
  return pids.map((pid) => ({ pid, rss: memoryOf(pid).rss })).sort((a, b) => b.rss - a.rss)[0].pid;
}

/** Samples a process's RSS every 250 ms until stopped; resolves to the peak (MiB). */
function sampleRss(pid) {
  let peak = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      try {
        peak = Math.max(peak, memoryOf(pid).rss);
      } catch {
        return peak;
      }
      await sleep(250);
    }
    return peak;
  })();
  return { stop: () => ((running = false), done) };
}

const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

/**
 * Waits until `shown` holds and the page has been still for 2 s; a page that does not answer
 * (a script call times out) is asked again until the deadline. Resolves to the probe's
 * figures, or null when the deadline passed.
 */
async function measureUntilShown(app, shown, deadline) {
  for (;;) {
    if (Date.now() > deadline) return null;
    try {
      const figures = await app.execute(probeIfShown(shown));
      if (figures && figures.still >= STILL_MS) return figures;
    } catch (error) {
      if (!/aborted|timeout|timed out/i.test(error.message)) throw error;
    }
    await sleep(200);
  }
}

async function openAssistant(app) {
  await enterSite(app);
  await enterSection(app, "copilot");
  await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
  await app.waitFor(has('[data-testid="chat-empty-state"], [data-testid="chat-message-view"] [data-message-id]'), { timeoutMs: 60_000 });
}

const selectSession = (app, key) =>
  app.execute(`document.querySelector('[data-testid="conversation-row"][data-session-key="${key}"]').click(); return true;`);

/** One reply in a fresh program: the reply's own figures and those of opening its session again. */
async function measureOnce(program, name, standins, stateFile) {
  const home = mkdtempSync(join(tmpdir(), "korvex-bench-home-"));
  writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
  let app;
  try {
    app = await startApp({ binary: program, home, env: { KORVEX_STANDIN_GATEWAY_STATE: stateFile } });
  } catch (error) {
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  try {
    const programPid = descendants(app.driverPid).find((p) => p.name === "korvex-site")?.pid;
    if (!programPid) throw new Error("the program's process was not found under the driver");
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await signIn(app, standins.user);
    await openAssistant(app);
    await app.waitFor(`return document.querySelector('[data-testid="conversation-row"][aria-current="true"]')?.dataset.sessionKey === "${MAIN_SESSION}"`, { timeoutMs: 60_000 });
    const web = webProcess(programPid);
    const before = memoryOf(web).rss;
    const loads = [load()];

    await app.type(await app.findElement('[data-testid="composer-input"]'), `heavy:${name}`);
    await app.execute(INSTALL_PROBE);
    const rss = sampleRss(web);
    await app.click(await app.findElement('[data-testid="send-button"]'));
    const reply = await measureUntilShown(app, SHOWN[name], Date.now() + timeoutMs);
    const peak = await rss.stop();
    loads.push(load());
    const result = { before, peak, reply, reopen: null, loads };
    if (!reply) return result;

    await selectSession(app, OTHER_SESSION);
    await app.waitFor(has('[data-testid="chat-empty-state"]'), { timeoutMs: 60_000 });
    await app.execute(INSTALL_PROBE);
    const reopenRss = sampleRss(web);
    await selectSession(app, MAIN_SESSION);
    result.reopen = await measureUntilShown(app, SHOWN_AGAIN[name] ?? SHOWN[name], Date.now() + timeoutMs);
    result.reopenPeak = await reopenRss.stop();
    loads.push(load());
    return result;
  } finally {
    // A hung page may not answer the close: the driver and the program are ended anyway.
    await app.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
  }
}

const given = programsFromArgs(args);
let standins;
let programs;
if (given.length === 0) {
  const built = await buildBenchPrograms();
  standins = built.standins;
  programs = [{ label: "program", path: built.binary }];
} else {
  standins = await startStandins();
  programs = given;
}
const stateFolder = mkdtempSync(join(tmpdir(), "korvex-bench-heavy-"));
const stateFile = join(stateFolder, "gateway-state.json");
writeFileSync(stateFile, JSON.stringify({ heavyReplies: true }));
const xvfb = await startXvfb({ width: 1440, height: 900 });
process.env.DISPLAY = xvfb.display;

const results = new Map();
try {
  for (let round = 1; round <= rounds; round++) {
    for (const name of replies) {
      for (const program of programs) {
        const started = Date.now();
        const key = `${name}\t${program.label}`;
        let result;
        try {
          result = await measureOnce(program.path, name, standins, stateFile);
        } catch (error) {
          // A start that stalls (a gateway past its limit) or fails loses this measurement only.
          result = { failed: String(error?.message ?? error).split("\n")[0].slice(0, 200), loads: [load()] };
        }
        results.set(key, [...(results.get(key) ?? []), result]);
        const r = result.reply;
        log(
          `round ${round} ${name} ${program.label}: ` +
            (result.failed
              ? `failed: ${result.failed}`
              : (r ? `longest ${(r.longest / 1000).toFixed(2)} s, blocked ${(r.blocked / 1000).toFixed(2)} s, shown after ${(r.shownAfter / 1000).toFixed(1)} s` : "hung") +
                `, RSS ${result.before.toFixed(0)} -> peak ${result.peak.toFixed(0)} MiB` +
                (result.reopen ? `; opened again: longest ${(result.reopen.longest / 1000).toFixed(2)} s` : "")) +
            ` (load ${result.loads.join("/")}, ${((Date.now() - started) / 1000).toFixed(0)} s)`,
        );
      }
    }
  }
} finally {
  await standins.stop();
  xvfb.stop();
  rmSync(stateFolder, { recursive: true, force: true });
}

const seconds = (values) => spread(values.map((v) => v / 1000), 2);
console.log(`\n${rounds} round(s) per reply and program; medians (min-max). Times in s, RSS in MiB.`);
console.log("reply\tprogram\tlongest block\ttotal blocked\tshown after\tweb RSS before\tpeak\topened again: longest\ttotal blocked\tload");
for (const [key, list] of results) {
  const measured = list.filter((r) => !r.failed);
  const failed = list.filter((r) => r.failed);
  const shown = measured.filter((r) => r.reply);
  const hung = measured.length - shown.length;
  const reopened = measured.filter((r) => r.reopen);
  const cells = [
    key,
    shown.length ? seconds(shown.map((r) => r.reply.longest)) : "-",
    shown.length ? seconds(shown.map((r) => r.reply.blocked)) : "-",
    shown.length ? seconds(shown.map((r) => r.reply.shownAfter)) : "-",
    measured.length ? spread(measured.map((r) => r.before)) : "-",
    measured.length ? spread(measured.map((r) => r.peak)) : "-",
    reopened.length ? seconds(reopened.map((r) => r.reopen.longest)) : "-",
    reopened.length ? seconds(reopened.map((r) => r.reopen.blocked)) : "-",
    spread(list.flatMap((r) => r.loads), 1),
  ];
  const notes = [
    ...(hung ? [`${hung} of ${list.length} hung past ${timeoutMs / 1000} s`] : []),
    ...(failed.length ? [`${failed.length} of ${list.length} failed: ${[...new Set(failed.map((r) => r.failed))].join("; ")}`] : []),
  ];
  console.log(cells.join("\t") + (notes.length ? `\t(${notes.join("; ")})` : ""));
}
