// What the program's benchmarks share: building the program against the stand-ins with the
// benchmark helpers beside it, a private Xvfb, fresh homes, process memory from /proc, and
// medians with their spread.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { STANDINS_ROOT, buildProgramFor, startStandins } from "../tests/e2e/standins.mjs";

/** An Xvfb of its own (no window manager) at `width` x `height`; `stop()` ends it. */
export { startXvfb } from "../tests/e2e/desktop.mjs";

export function log(message) {
  process.stderr.write(`[bench] ${message}\n`);
}

const BENCH_BUILD = join(STANDINS_ROOT, "program");

/** Builds the two benchmark helpers in the program's build folder; resolves to {probe, bare}. */
export function buildBenchHelpers() {
  execFileSync("cmake", ["--build", BENCH_BUILD, "--target", "bench_paint_probe", "bench_bare_page"], { stdio: ["ignore", "ignore", "inherit"] });
  return { probe: join(BENCH_BUILD, "bench/bench_paint_probe"), bare: join(BENCH_BUILD, "bench/bench_bare_page") };
}

/**
 * Starts the stand-ins, builds the program against them (build/standins/program, Release, as
 * the end-to-end tests do) and the benchmark helpers beside it. Resolves to {standins, binary,
 * probe, bare}; the caller stops the stand-ins.
 */
export async function buildBenchPrograms() {
  // Measured is a Release build of its own, never a test build (sanitizers) that the end-to-end
  // runs may name.
  delete process.env.KORVEX_PROGRAM_BUILD_DIR;
  const standins = await startStandins();
  try {
    const binary = await buildProgramFor(standins);
    return { standins, binary, ...buildBenchHelpers() };
  } catch (error) {
    await standins.stop();
    throw error;
  }
}

/**
 * The programs to measure, from the command line: each `--program <label>=<path>` (a saved
 * build, say "before=build/before/korvex-site"). Empty when none is given.
 */
export function programsFromArgs(args) {
  return args
    .flatMap((arg, i) => (arg === "--program" ? [args[i + 1] ?? ""] : []))
    .map((text) => {
      const at = text.indexOf("=");
      if (at < 1) throw new Error(`--program needs <label>=<path>, got "${text}"`);
      return { label: text.slice(0, at), path: text.slice(at + 1) };
    });
}

/** A fresh home with its XDG folders and a private runtime folder, as an environment. */
export function freshHomeEnv(display, base = process.env) {
  const home = mkdtempSync(join(tmpdir(), "korvex-bench-home-"));
  return {
    home,
    env: {
      ...base,
      DISPLAY: display,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_STATE_HOME: join(home, ".local/state"),
      XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), "korvex-bench-run-")),
      WEBKIT_DISABLE_DMABUF_RENDERER: "1",
      NO_AT_BRIDGE: "1",
    },
  };
}

function statOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const close = stat.lastIndexOf(")");
  return { name: stat.slice(stat.indexOf("(") + 1, close), ppid: Number(stat.slice(close + 2).split(" ")[1]) };
}

/** The descendants of `pid` as [{pid, name}], nearest first. */
export function descendants(pid) {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.push({ pid: Number(entry), ...statOf(entry) });
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const visit = (parent) => {
    for (const p of all.filter((q) => q.ppid === parent)) {
      found.push({ pid: p.pid, name: p.name });
      visit(p.pid);
    }
  };
  visit(pid);
  return found;
}

/** Resident and proportional set size of a process, in MiB (from /proc/<pid>/smaps_rollup). */
export function memoryOf(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? NaN);
  return { rss: kib("Rss") / 1024, pss: kib("Pss") / 1024 };
}

/**
 * The memory of a program and its helpers: {host, web, network, gateway} each {rss, pss} in
 * MiB (web: the sum over the program's web processes; gateway: its `node` processes, the local
 * gateway it supervises, none before the assistant has started it), from the program's pid.
 */
export function programMemory(programPid) {
  const helpers = descendants(programPid);
  const sum = (name) =>
    helpers
      .filter((p) => p.name === name)
      .map((p) => memoryOf(p.pid))
      .reduce((a, b) => ({ rss: a.rss + b.rss, pss: a.pss + b.pss }), { rss: 0, pss: 0 });
  return { host: memoryOf(programPid), web: sum("WebKitWebProces"), network: sum("WebKitNetworkPr"), gateway: sum("node") };
}

/** The least-squares slope of `ys` over their positions 0, 1, 2, … (per step). */
export function slope(ys) {
  const n = ys.length;
  if (n < 2) return NaN;
  const meanX = (n - 1) / 2;
  const meanY = ys.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  ys.forEach((y, x) => {
    sxy += (x - meanX) * (y - meanY);
    sxx += (x - meanX) ** 2;
  });
  return sxy / sxx;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** "median (min-max)" with `digits` decimals. */
export function spread(values, digits = 0) {
  const f = (v) => v.toFixed(digits);
  return `${f(median(values))} (${f(Math.min(...values))}-${f(Math.max(...values))})`;
}
