// A big CSV import in the real program against the stand-ins (through WebDriver, private Xvfb),
// signed in, in the demo site's 商品导入: it chooses a CSV file and presses 解析并预览, removes the
// first row, and presses 确认导入. The files: N products (each with a description and three
// pictures at addresses of their own, served by this script), for each N of --rows, and a file of
// one product whose description is one cell of --cell-mib MiB (0: none). Measured, each file on a
// freshly started program:
//   - the main thread's blocks (taken in the page from the gaps between its animation frames, as
//     bench/heavy-replies.mjs does): the longest block and the blocked time (beyond 50 ms a block)
//     from the press of 解析并预览 until the page has settled (every picture it loads loaded and
//     the memory still for 5 s), and from the press of 确认导入 until the result is shown and the
//     page has been still for 2 s;
//   - the time to the first preview: from the press until the frame after the first preview
//     row was drawn (timed in the page), and of it the page's own part, drawing: from the preview's
//     reply fully received (its resource timing, when the page made the request; for a request
//     made off the page's thread, the page's mark "import-preview-received", set when the last of
//     the products reached it) to that frame;
//   - the web process's peak RSS from the press until the page has settled;
//   - the removal of the first row (of a file of more than one): from the press of its 移除 until
//     the frame after the count chip says one less;
//   - the import: from the press of 确认导入 until the frame after the result was drawn.
// Rounds alternate the files and the programs; prints medians with their spread and the machine's
// load.
//
//   node bench/import-preview.mjs [--rows 10000,50000] [--cell-mib 20] [--rounds 3] [--timeout-s 600]
//                                 [--max-web-gib 8] [--program <label>=<korvex-site>]...
//
// Without --program it builds the program against the stand-ins (build/standins/program). A round
// whose preview does not come within --timeout-s, or whose web process passes --max-web-gib, is
// stopped and counted as such (a page blocked for minutes, or one filling the machine's memory).

import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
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
const sizes = option("--rows", "10000,50000").split(",").filter((n) => n !== "").map(Number);
const cellMib = Number(option("--cell-mib", "20"));
const rounds = Number(option("--rounds", "3"));
const timeoutMs = Number(option("--timeout-s", "600")) * 1000;
const maxWebMib = Number(option("--max-web-gib", "8")) * 1024;
if (!sizes.every((n) => Number.isInteger(n) && n > 0)) throw new Error(`--rows needs whole numbers, got "${option("--rows")}"`);
if (!(cellMib >= 0)) throw new Error(`--cell-mib needs a number of MiB, got "${option("--cell-mib")}"`);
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

/** A file of `rows` products; resolves to {name, file, rows}. */
function writeRowsCsv(folder, rows, pictures) {
  const lines = ["title,sku,price,description,images"];
  for (let i = 0; i < rows; i++) {
    const images = [0, 1, 2].map((k) => `${pictures}/p/${i}-${k}.png`).join(";");
    lines.push(`春季茶礼盒 第 ${i + 1} 款,SKU-${String(i + 1).padStart(6, "0")},${(19.9 + (i % 100)).toFixed(2)},${DESCRIPTION}第 ${i + 1} 款,${images}`);
  }
  const file = join(folder, `import-${rows}.csv`);
  writeFileSync(file, `${lines.join("\n")}\n`);
  return { name: `${rows} rows`, file, rows };
}

/** A file of one product whose description is one cell of `mib` MiB, on one line after the header. */
function writeCellCsv(folder, mib, pictures) {
  const description = DESCRIPTION.repeat(Math.ceil((mib * 1024 * 1024) / Buffer.byteLength(DESCRIPTION)));
  const images = [0, 1, 2].map((k) => `${pictures}/cell/${k}.png`).join(";");
  const file = join(folder, `import-cell-${mib}.csv`);
  writeFileSync(file, `title,sku,price,description,images\n春季茶礼盒 长描述,SKU-CELL,29.90,${description},${images}`);
  return { name: `${(statSync(file).size / 1024 / 1024).toFixed(0)} MB, 1 cell`, file, rows: 1 };
}

// ---- In the page: when the presses and the frames after them happened, and how long the main
// thread was blocked, timed by the page itself. Every animation frame notes the time since the one
// before; beyond a frame's 16.7 ms the page could not draw, and a gap over 50 ms is a block (as in
// bench/heavy-replies.mjs). A window's figures are its longest block and its blocked time (the time
// beyond 50 ms of each of its blocks).

const PROBE = `
  const bench = (window.__importBench = { pressedAt: null, shownAt: null, removePressedAt: null, removedAt: null, importPressedAt: null, resultAt: null, blocks: [], lastFrame: performance.now() });
  const afterNextFrame = (then) => requestAnimationFrame(() => requestAnimationFrame(() => then(performance.now())));
  const frame = (now) => {
    const block = now - bench.lastFrame - 1000 / 60;
    if (block > 50) bench.blocks.push([bench.lastFrame, block]);
    bench.lastFrame = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  bench.window = (from, to = performance.now()) => {
    const inside = bench.blocks.filter(([at, block]) => at + block >= from && at <= to).map(([, block]) => block);
    return { longest: Math.max(0, ...inside), blocked: inside.reduce((sum, block) => sum + block - 50, 0), still: to - Math.max(from, ...bench.blocks.map(([at, block]) => at + block)) };
  };
  document.addEventListener("click", (event) => {
    if (event.target.closest('[data-testid="parse-preview-btn"]')) bench.pressedAt ??= performance.now();
    if (event.target.closest('[data-testid="preview-row"] button[aria-label="移除"]')) bench.removePressedAt ??= performance.now();
    if (event.target.closest('[data-testid="confirm-import-btn"]')) bench.importPressedAt ??= performance.now();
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
    if (bench.importPressedAt !== null && bench.resultAt === null && !bench.waitingForResult && document.querySelector('[data-testid="import-result"]')) {
      bench.waitingForResult = true;
      afterNextFrame((at) => (bench.resultAt = at));
    }
  });
  seen.observe(document.body, { childList: true, subtree: true, characterData: true });
  bench.rows = arguments[0];
  return true;`;

/** The blocks of the main thread from `from` (a field of the probe) until now. */
const blocksSince = (from) => `const b = window.__importBench; return b.${from} === null ? null : b.window(b.${from});`;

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

const load = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

/** Waits until the page's main thread has not been blocked for `stillMs` since the field `from`. */
async function waitStill(app, from, stillMs, memory, until, what) {
  return waitInPage(app, `const b = window.__importBench; const w = b.window(b.${from}); return w.still >= ${stillMs} && w;`, memory, until, what);
}

async function measure(program, { rows, file }, built, xvfb) {
  const { home, env } = freshHomeEnv(xvfb.display);
  writeLauncherSession(home, { userKey: built.standins.userKey, orgId: built.standins.demoUser.orgId, scopes: built.standins.demoUser.scopes });
  const app = await startApp({ binary: program.path, home });
  const pid = descendants(app.driverPid).find((p) => p.name === "korvex-site")?.pid;
  let memory;
  const loads = [];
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
    loads.push(load());
    await pressSoon(app, '[data-testid="parse-preview-btn"]');
    const shown = await waitInPage(app, "const b = window.__importBench; return b.shownAt && b.shownAt - b.pressedAt", memory, until, "the first preview");
    // The page's own part: from the preview's reply fully received to the first row drawn. A reply
    // that the page's own thread did not receive is counted from the last part that reached it.
    const drawing =
      (await ask(
        app,
        `const reply = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/admin/import/preview")).pop();
         const received = reply ? reply.responseEnd : performance.getEntriesByName("import-preview-received").pop()?.startTime;
         return received === undefined ? -1 : window.__importBench.shownAt - received;`,
      )) ?? -1;
    if (drawing < 0) log("the preview's reply is not in the page's resource timing, nor did the page note when it came");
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
    const preview = await ask(app, blocksSince("pressedAt"));
    // Where the preview's blocks fell: ms after the press, with the moments the products reached the page and the first rows were drawn.
    const where = await ask(app, `const b = window.__importBench; const received = performance.getEntriesByName("import-preview-received").pop()?.startTime;
      return { blocks: b.blocks.filter(([at]) => at >= b.pressedAt - 50).map(([at, block]) => [Math.round(at - b.pressedAt), Math.round(block)]), received: received && Math.round(received - b.pressedAt), shown: Math.round(b.shownAt - b.pressedAt) };`);
    if (process.env.KORVEX_BENCH_BLOCKS) log(`blocks (ms after the press, length): ${JSON.stringify(where)}`);
    const peak = memory.peak;
    loads.push(load());
    // A file of one product keeps it for the import.
    let removed = NaN;
    if (rows > 1) {
      await pressSoon(app, '[data-testid="preview-row"] button[aria-label="移除"]');
      removed = await waitInPage(app, "const b = window.__importBench; return b.removedAt && b.removedAt - b.removePressedAt", memory, Date.now() + timeoutMs, "the removal");
      await settle(app);
    }
    await pressSoon(app, '[data-testid="confirm-import-btn"]');
    const imported = await waitInPage(app, "const b = window.__importBench; return b.resultAt && b.resultAt - b.importPressedAt", memory, Date.now() + timeoutMs, "the import");
    const importBlocks = await waitStill(app, "importPressedAt", 2000, memory, Date.now() + timeoutMs, "the page after the import");
    if (process.env.KORVEX_BENCH_BLOCKS) {
      const importWhere = await ask(app, `const b = window.__importBench; return { blocks: b.blocks.filter(([at]) => at >= b.importPressedAt - 50).map(([at, block]) => [Math.round(at - b.importPressedAt), Math.round(block)]), result: Math.round(b.resultAt - b.importPressedAt) };`);
      log(`the import's blocks (ms after the press, length): ${JSON.stringify(importWhere)}`);
    }
    loads.push(load());
    return { shown, drawing: drawing < 0 ? NaN : drawing, peak, removed, imported, preview, importBlocks, loads };
  } catch (error) {
    if (!error.limit) throw error;
    log(`${program.label}, ${file}: ${error.message}; stopped`);
    // A page blocked for minutes does not end with its session: the program is ended here.
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended already
    }
    return { limit: error.limit, peak: memory?.peak ?? NaN, loads };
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
const s = (ms) => (ms / 1000).toFixed(2);
try {
  const files = [...sizes.map((rows) => writeRowsCsv(folder, rows, pictures.url)), ...(cellMib > 0 ? [writeCellCsv(folder, cellMib, pictures.url)] : [])];
  for (let round = 1; round <= rounds; round++) {
    for (const file of files) {
      // Alternating which program goes first, so neither always meets the machine as the other left it.
      const order = round % 2 ? programs : [...programs].reverse();
      for (const program of order) {
        const started = Date.now();
        const result = await measure(program, file, built, xvfb);
        const key = `${program.label}\u0000${file.name}`;
        results.set(key, [...(results.get(key) ?? []), result]);
        log(
          `round ${round}, ${file.name}, ${program.label}: ` +
            (result.limit
              ? `stopped (${result.limit}), peak ${result.peak.toFixed(0)} MiB`
              : `preview: longest block ${s(result.preview.longest)} s, blocked ${s(result.preview.blocked)} s, first rows ${s(result.shown)} s (drawing ${s(result.drawing)} s), ` +
                `peak web RSS ${result.peak.toFixed(0)} MiB; removal ${Number.isNaN(result.removed) ? "-" : `${result.removed.toFixed(0)} ms`}; ` +
                `import: longest block ${s(result.importBlocks.longest)} s, blocked ${s(result.importBlocks.blocked)} s, result ${s(result.imported)} s`) +
            ` (load ${result.loads.join("/")}, ${((Date.now() - started) / 1000).toFixed(0)} s in all)`,
        );
      }
    }
  }
  console.log(`\nMedians (min-max) over ${rounds} rounds; times in s (the removal in ms), peak web RSS in MiB:`);
  console.log("file\tprogram\tpreview: longest block\tblocked\tfirst rows\tof it drawing\tpeak web RSS\tremoval\timport: longest block\tblocked\tresult\tload");
  for (const file of files) {
    for (const program of programs) {
      const all = results.get(`${program.label}\u0000${file.name}`) ?? [];
      const done = all.filter((r) => !r.limit);
      const stopped = all.length - done.length;
      const seconds = (values) => spread(values.map((v) => v / 1000), 2);
      const removals = done.map((r) => r.removed).filter((v) => !Number.isNaN(v));
      const cells =
        done.length === 0
          ? [`stopped in every round (${[...new Set(all.map((r) => r.limit))].join(", ")})`]
          : [
              seconds(done.map((r) => r.preview.longest)),
              seconds(done.map((r) => r.preview.blocked)),
              seconds(done.map((r) => r.shown)),
              seconds(done.map((r) => r.drawing)),
              spread(done.map((r) => r.peak)),
              removals.length ? spread(removals) : "-",
              seconds(done.map((r) => r.importBlocks.longest)),
              seconds(done.map((r) => r.importBlocks.blocked)),
              seconds(done.map((r) => r.imported)),
              spread(all.flatMap((r) => r.loads), 1),
            ];
      console.log([file.name, program.label, ...cells].join("\t") + (stopped ? `\t(${stopped} round(s) stopped)` : ""));
    }
  }
} finally {
  await built.standins.stop();
  await pictures.stop();
  xvfb.stop();
  rmSync(folder, { recursive: true, force: true });
}
