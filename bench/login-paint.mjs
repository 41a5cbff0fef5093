// Launch to painted login: starts the program N times (fresh home, private Xvfb, no window
// manager) and, alternating in the same run, a bare window of our host layer showing one line
// of static text. For each start the paint probe reports when the window was mapped and when
// it showed its finished first screen (the login card; the bare page's line), sampled from the
// window's pixels. Prints medians with their spread and the ratio to the bare page.
//
//   node bench/login-paint.mjs [--rounds 7] [--program <label>=<korvex-site>]... [--pictures <folder>]
//
// Without --program it builds the program against the stand-ins (build/standins/program, as
// the end-to-end tests do); with several, it measures each of them in every round (a build
// before and after a change, side by side). The stand-ins are not running while it measures:
// the login page needs nothing from the network. --pictures keeps the recorded screens (PPM)
// in a folder, to look at what was waited for.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildBenchHelpers, buildBenchPrograms, freshHomeEnv, log, median, programsFromArgs, spread, startXvfb } from "./support.mjs";

const args = process.argv.slice(2);
const roundsAt = args.indexOf("--rounds");
const rounds = roundsAt === -1 ? 7 : Number(args[roundsAt + 1]);
const picturesAt = args.indexOf("--pictures");
const keptPictures = picturesAt === -1 ? null : args[picturesAt + 1];

let programs = programsFromArgs(args);
let helpers;
if (programs.length === 0) {
  const built = await buildBenchPrograms();
  await built.standins.stop();
  helpers = built;
  programs = [{ label: "login", path: built.binary }];
} else {
  helpers = buildBenchHelpers();
}
const bare = { name: "bare page", command: [helpers.bare] };
const subjects = [bare, ...programs.map(({ label, path }) => ({ name: label, command: [path] }))];

const pictures = keptPictures ?? mkdtempSync(join(tmpdir(), "korvex-bench-pictures-"));
mkdirSync(pictures, { recursive: true });
const xvfb = await startXvfb();

/** Whether a recorded picture (binary PPM, as the probe writes it) holds a single colour. */
function isOneColour(path) {
  const data = readFileSync(path);
  const header = /^P6\s+\d+\s+\d+\s+255\s/.exec(data.toString("latin1", 0, 64));
  if (!header) throw new Error(`${path}: not a picture the probe wrote`);
  const pixels = data.subarray(header[0].length);
  for (let i = 3; i < pixels.length; i += 3) {
    if (pixels[i] !== pixels[0] || pixels[i + 1] !== pixels[1] || pixels[i + 2] !== pixels[2]) return false;
  }
  return true;
}

function probe(mode, picture, command) {
  const { home, env } = freshHomeEnv(xvfb.display);
  try {
    const out = execFileSync(helpers.probe, [mode, picture, "--timeout-s", "180", "--", ...command], {
      env,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "inherit"],
    });
    return JSON.parse(out.trim().split("\n").pop());
  } finally {
    rmSync(home, { recursive: true, force: true });
    rmSync(env.XDG_RUNTIME_DIR, { recursive: true, force: true });
  }
}

try {
  // What each finished first screen looks like: recorded once, when the window has been still.
  for (const subject of subjects) {
    subject.picture = join(pictures, `${subject.name.replace(/\W/g, "-")}.ppm`);
    const recorded = probe("--record", subject.picture, subject.command);
    if (isOneColour(subject.picture)) {
      throw new Error(`${subject.name}: its finished screen is one colour, so no page was drawn in the window`);
    }
    log(`${subject.name}: recorded its finished screen (still from ${recorded.still_ms.toFixed(0)} ms)`);
    subject.mapped = [];
    subject.painted = [];
  }
  const ratios = new Map(subjects.slice(1).map((subject) => [subject, []]));
  for (let round = 1; round <= rounds; round++) {
    // Alternating order, so no side always runs on a machine another just warmed.
    const order = round % 2 ? subjects : [...subjects].reverse();
    for (const subject of order) {
      const { mapped_ms, painted_ms } = probe("--reference", subject.picture, subject.command);
      subject.mapped.push(mapped_ms);
      subject.painted.push(painted_ms);
    }
    for (const [subject, list] of ratios) list.push(subject.painted.at(-1) / bare.painted.at(-1));
    log(`round ${round}: ${subjects.map((s) => `${s.name} painted ${s.painted.at(-1).toFixed(0)} ms`).join(", ")}`);
  }
  console.log(`launch -> window mapped and -> first screen painted, ms, median (min-max) of ${rounds} rounds:`);
  const width = Math.max(...subjects.map((s) => s.name.length));
  for (const subject of subjects) {
    console.log(`  ${subject.name.padEnd(width)}  mapped ${spread(subject.mapped)}  painted ${spread(subject.painted)}`);
  }
  for (const [subject, list] of ratios) {
    console.log(`  ${subject.name} / bare page, painted: ${(median(subject.painted) / median(bare.painted)).toFixed(2)} (ratio of medians), per round ${spread(list, 2)}`);
  }
} finally {
  xvfb.stop();
  if (!keptPictures) rmSync(pictures, { recursive: true, force: true });
}
