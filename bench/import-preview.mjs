// A big CSV import's preview: the real program against the stand-ins (through WebDriver, private
// Xvfb), signed in, in the demo site's 商品导入, chooses a CSV file of N products (each with a
// description and three pictures at addresses of their own, served by this script) and presses
// 解析并预览. Measured, each on a freshly started program:
//   - the time to the first preview: from the press until the frame after the first preview
//     row was drawn (timed in the page), and of it the page's own part, drawing: from the preview's
//     reply fully received (its resource timing) to that frame; the rest is the upload, the
//     stand-in service's reading of the file and the reply's transfer;
//   - the web process's peak RSS from the press until the page has settled (every picture on the
//     page loaded and the memory still for 5 s);
//   - the removal of the first row: from the press of its 移除 until the frame after the count
//     chip says one less.
// Rounds alternate the sizes and the programs; prints medians with their spread.
//
//   node bench/import-preview.mjs [--rows 10000,50000] [--rounds 3] [--timeout-s 600] [--max-web-gib 8]
//                                 [--program <label>=<korvex-site>]...
//
// Without --program it builds the program against the stand-ins (build/standins/program). A round
// whose preview does not come within --timeout-s, or whose web process passes --max-web-gib, is
// stopped and counted as such (a page blocked for minutes, or one filling the machine's memory).

import { createServer } from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { enterSection, enterSite, startStandins, writeLauncherSession } from "../tests/e2e/standins.mjs";
import { has, settle, signIn, startApp } from "../tests/e2e/webdriver.mjs";
import { buildBenchPrograms, descendants, freshHomeEnv, log, memoryOf, programsFromArgs, spread, startXvfb } from "./support.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at === -1 ? fallback : args[at + 1];
};
const sizes = option("--rows", "10000,50000").split(",").map(Number);
const rounds = Number(option("--rounds", "3"));
const timeoutMs = Number(option("--timeout-s", "600")) * 1000;
const maxWebMib = Number(option("--max-web-gib", "8")) * 1024;
if (!sizes.every((n) => Number.isInteger(n) && n > 0)) throw new Error(`--rows needs whole numbers, got "${option("--rows")}"`);
if (!Number.isInteger(rounds) || rounds < 1) throw new Error(`--rounds needs a whole number, got "${option("--rounds")}"`);

// ---- The pictures: one deterministic 120 × 120 PNG, served at a new address for each picture of
// each product, so that the web process loads and decodes every one it is asked for.

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function picture(size = 120) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3);
    for (let x = 0; x < size; x++) row.set([(x * 2) & 255, (y * 2) & 255, ((x ^ y) * 3) & 255], 1 + x * 3);
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(Buffer.concat(rows))), pngChunk("IEND", Buffer.alloc(0))]);
}

async function startPictureServer() {
  const bytes = picture();
  const server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "image/png", "Content-Length": bytes.length, "Access-Control-Allow-Origin": "*" });
    res.end(bytes);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// ---- The file: N products in the columns the site service recognises, no commas inside a field.

const DESCRIPTION = "精选高山茶园原料，手工采摘，低温慢焙，茶汤清澈明亮，香气持久，回甘明显；独立铝箔小袋密封，便于携带与保存。".repeat(3);

function writeCsv(folder, rows, pictures) {
  const lines = ["title,sku,price,description,images"];
  for (let i = 0; i < rows; i++) {
    const images = [0, 1, 2].map((k) => `${pictures}/p/${i}-${k}.png`).join(";");
    lines.push(`春季茶礼盒 第 ${i + 1} 款,SKU-${String(i + 1).padStart(6, "0")},${(19.9 + (i % 100)).toFixed(2)},${DESCRIPTION}第 ${i + 1} 款,${images}`);
  }
  const file = join(folder, `import-${rows}.csv`);
  writeFileSync(file, `${lines.join("\n")}\n`);
  return file;
}

// ---- In the page: when the press and the frames after it happened, timed by the page itself.

const PROBE = `
  const bench = (window.__importBench = { pressedAt: null, shownAt: null, removePressedAt: null, removedAt: null });
  const afterNextFrame = (then) => requestAnimationFrame(() => requestAnimationFrame(() => then(performance.now())));
  document.addEventListener("click", (event) => {
    if (event.target.closest('[data-testid="parse-preview-btn"]')) bench.pressedAt ??= performance.now();
    if (event.target.closest('[data-testid="preview-row"] button[aria-label="移除"]')) bench.removePressedAt ??= performance.now();
  }, true);
  const seen = new MutationObserver(() => {
    if (bench.pressedAt !== null && bench.shownAt === null && !bench.waitingForShown && document.querySelector('[data-testid="preview-row"]')) {
      bench.waitingForShown = true;
      afterNextFrame((at) => (bench.shownAt = at));
    }
    const chip = document.querySelector('[data-testid="preview-count"]');
    if (bench.removePressedAt !== null && bench.removedAt === null && !bench.waitingForRemoved && chip && chip.textContent.startsWith(String(bench.rows - 1) + " ")) {
      bench.waitingForRemoved = true;
      afterNextFrame((at) => (bench.removedAt = at));
    }
  });
  seen.observe(document.body, { childList: true, subtree: true, characterData: true });
  bench.rows = arguments[0];
  return true;`;

const PICTURES_LOADED = `
  const inView = (img) => {
    const box = img.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
  };
  return [...document.images].every((img) => img.complete || (img.loading === "lazy" && !inView(img)));`;

/** Runs a page script, answering null while the page is too busy to answer (a call times out). */
async function ask(app, script, scriptArgs = []) {
  try {
    return await app.execute(script, scriptArgs);
  } catch (error) {
    if (/timeout|aborted|timed out/i.test(error.message)) return null;
    throw error;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Presses a button from the page a moment after the script has answered: a driver's click, and
 * a click inside the script, wait for what the press does, which may keep the page busy for
 * minutes (the press is timed in the page, from the click itself).
 */
async function pressSoon(app, selector) {
  await ask(app, `const button = document.querySelector(arguments[0]); setTimeout(() => button.click(), 200); return true;`, [selector]);
}

/**
 * Samples the RSS of the program's web processes every 100 ms; `peak` is the highest so far. The
 * processes are looked up once: walking all of /proc ten times a second would take the time of
 * the stand-ins, which answer the page from this same process.
 */
function sampleWebMemory(programPid) {
  const web = descendants(programPid).filter((p) => p.name === "WebKitWebProces").map((p) => p.pid);
  if (web.length === 0) throw new Error("the program has no web process");
  const sampler = { peak: 0, last: 0, history: [] };
  const timer = setInterval(() => {
    try {
      sampler.last = web.reduce((sum, pid) => sum + memoryOf(pid).rss, 0);
    } catch {
      return; // the program ended
    }
    sampler.peak = Math.max(sampler.peak, sampler.last);
    sampler.history.push(sampler.last);
  }, 100);
  sampler.stop = () => clearInterval(timer);
  return sampler;
}

/** Waits until `check` answers a value, failing after `until` or when the memory passes the limit. */
async function waitInPage(app, check, memory, until, what) {
  for (;;) {
    const value = await ask(app, check);
    if (value !== null && value !== undefined && value !== false) return value;
    if (memory.last > maxWebMib) throw Object.assign(new Error(`${what}: the web process passed ${maxWebMib / 1024} GiB`), { limit: "memory" });
    if (Date.now() > until) throw Object.assign(new Error(`${what}: not within ${timeoutMs / 1000} s`), { limit: "time" });
    await sleep(100);
  }
}

async function measure(program, rows, file, built, xvfb) {
  const { home, env } = freshHomeEnv(xvfb.display);
  writeLauncherSession(home, { userKey: built.standins.userKey, orgId: built.standins.demoUser.orgId, scopes: built.standins.demoUser.scopes });
  const app = await startApp({ binary: program.path, home });
  const pid = descendants(app.driverPid).find((p) => p.name === "korvex-site")?.pid;
  let memory;
  try {
    if (!pid) throw new Error("the program's process was not found under the driver");
    await app.waitFor(has('[data-testid="login-submit"]'), { timeoutMs: 120_000 });
    await signIn(app, built.standins.user);
    await enterSite(app);
    await enterSection(app, "import");
    await app.type(await app.findElement('[data-testid="csv-file-input"]'), file);
    await app.waitFor(has('[data-testid="chosen-file"]'), { timeoutMs: 60_000 });
    await settle(app);
    await app.execute(PROBE, [rows]);
    memory = sampleWebMemory(pid);
    const until = Date.now() + timeoutMs;
    await pressSoon(app, '[data-testid="parse-preview-btn"]');
    const shown = await waitInPage(app, "const b = window.__importBench; return b.shownAt && b.shownAt - b.pressedAt", memory, until, "the first preview");
    // The page's own part: from the preview's reply fully received to the first row drawn.
    // (NaN when the page's timing buffer had no room left for the reply.)
    const drawing =
      (await ask(
        app,
        `const reply = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/admin/import/preview")).pop();
         return reply ? window.__importBench.shownAt - reply.responseEnd : -1;`,
      )) ?? -1;
    if (drawing < 0) log("the preview's reply is not in the page's resource timing");
    // Settled: every picture the page loads has loaded (a picture loaded when shown counts once it
    // is in view), and the memory has been still within 1 MiB for 5 s.
    await waitInPage(app, PICTURES_LOADED, memory, until, "the pictures");
    for (;;) {
      const recent = memory.history.slice(-50);
      if (recent.length === 50 && Math.max(...recent) - Math.min(...recent) <= 1) break;
      if (memory.last > maxWebMib) throw Object.assign(new Error(`settling: the web process passed ${maxWebMib / 1024} GiB`), { limit: "memory" });
      if (Date.now() > until) throw Object.assign(new Error("settling: not within the time"), { limit: "time" });
      await sleep(500);
    }
    const peak = memory.peak;
    await pressSoon(app, '[data-testid="preview-row"] button[aria-label="移除"]');
    const removed = await waitInPage(app, "const b = window.__importBench; return b.removedAt && b.removedAt - b.removePressedAt", memory, Date.now() + timeoutMs, "the removal");
    return { shown, drawing: drawing < 0 ? NaN : drawing, peak, removed };
  } catch (error) {
    if (!error.limit) throw error;
    log(`${program.label}, ${rows} rows: ${error.message}; stopped`);
    // A page blocked for minutes does not end with its session: the program is ended here.
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended already
    }
    return { limit: error.limit, peak: memory?.peak ?? NaN };
  } finally {
    memory?.stop();
    await app.close().catch(() => {});
    rmSync(home, { recursive: true, force: true });
    rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
  }
}

const given = programsFromArgs(args);
const built = given.length > 0 ? { standins: await startStandins() } : await buildBenchPrograms();
const programs = given.length > 0 ? given : [{ label: "this build", path: built.binary }];
const pictures = await startPictureServer();
const folder = mkdtempSync(join(tmpdir(), "korvex-bench-import-"));
const xvfb = await startXvfb();
process.env.DISPLAY = xvfb.display;
const results = new Map();
try {
  const files = new Map(sizes.map((rows) => [rows, writeCsv(folder, rows, pictures.url)]));
  for (let round = 1; round <= rounds; round++) {
    for (const rows of sizes) {
      // Alternating which program goes first, so neither always meets the machine as the other left it.
      const order = round % 2 ? programs : [...programs].reverse();
      for (const program of order) {
        const started = Date.now();
        const result = await measure(program, rows, files.get(rows), built, xvfb);
        const key = `${program.label}\u0000${rows}`;
        results.set(key, [...(results.get(key) ?? []), result]);
        log(
          `round ${round}, ${rows} rows, ${program.label}: ` +
            (result.limit
              ? `stopped (${result.limit}), peak ${result.peak.toFixed(0)} MiB`
              : `first preview ${(result.shown / 1000).toFixed(2)} s (drawing ${(result.drawing / 1000).toFixed(2)} s), peak web RSS ${result.peak.toFixed(0)} MiB, removal ${result.removed.toFixed(0)} ms`) +
            ` (${((Date.now() - started) / 1000).toFixed(0)} s in all)`,
        );
      }
    }
  }
  console.log(`\nMedians (min-max) over ${rounds} rounds; first preview and removal in s and ms, peak web RSS in MiB:`);
  for (const rows of sizes) {
    for (const program of programs) {
      const all = results.get(`${program.label}\u0000${rows}`) ?? [];
      const done = all.filter((r) => !r.limit);
      const stopped = all.length - done.length;
      const line =
        done.length === 0
          ? `stopped in every round (${[...new Set(all.map((r) => r.limit))].join(", ")})`
          : `first preview ${spread(done.map((r) => r.shown / 1000), 2)} s (of it drawing ${spread(done.map((r) => r.drawing / 1000), 2)} s), ` +
            `peak web RSS ${spread(done.map((r) => r.peak))} MiB, removal ${spread(done.map((r) => r.removed))} ms` +
            (stopped ? `; ${stopped} round(s) stopped` : "");
      console.log(`  ${String(rows).padStart(6)} rows  ${program.label.padEnd(12)} ${line}`);
    }
  }
} finally {
  await built.standins.stop();
  await pictures.stop();
  xvfb.stop();
  rmSync(folder, { recursive: true, force: true });
}
