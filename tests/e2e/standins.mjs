// The real program against local stand-ins: starts the stand-in services (tests/standins) in
// this process, builds the front end with its endpoints pointing at them, builds a program
// that embeds that front end, and starts it through WebDriver with a private home.
//
//   const run = await startStandinProgram();           // stand-ins, builds, program, signed in
//   await run.app.waitFor("return …");  …  await run.close();
//
// Everything is built under build/standins/ (the normal builds are untouched), or the program
// is linked in the build folder KORVEX_PROGRAM_BUILD_DIR names; a second run finds the
// stand-ins on the same ports when they are free and then rebuilds nothing.

import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { ninjaStep, progressLine, runStep } from "./build-progress.mjs";
import { npmCi } from "./npm-ci.mjs";
import { processAlive } from "./processes.mjs";
import { REPO_ROOT, has, signIn, startApp } from "./webdriver.mjs";

export const STANDINS_ROOT = join(REPO_ROOT, "build/standins");
const WEB_ROOT = join(REPO_ROOT, "web");
const BIN = join(WEB_ROOT, "node_modules/.bin");
const PORTS_FILE = join(STANDINS_ROOT, "ports.json");
export const GATEWAY_MODULE = join(REPO_ROOT, "tests/standins/gateway/entry.mjs");

const quiet = () => process.env.KORVEX_STANDINS_QUIET === "1";

function log(message) {
  if (!quiet()) process.stderr.write(`[standins] ${message}\n`);
}

/** A build step of the stand-ins' builds, with its progress line (see runStep). */
const step = (program, args, options) => runStep(program, args, { tag: "standins", progress: { quiet: quiet() }, ...options });

async function ensureWebPackages() {
  const lock = join(WEB_ROOT, "package-lock.json");
  const installed = join(WEB_ROOT, "node_modules/.package-lock.json");
  if (existsSync(installed) && statSync(installed).mtimeMs >= statSync(lock).mtimeMs) return;
  await npmCi({ cwd: WEB_ROOT, what: "web/", tag: "standins" });
}

/** Bundles the TypeScript stand-ins into one module and imports it. */
export async function loadStandinModule() {
  await ensureWebPackages();
  const out = join(STANDINS_ROOT, "bundle/standins.mjs");
  mkdirSync(join(STANDINS_ROOT, "bundle"), { recursive: true });
  await step(
    join(BIN, "esbuild"),
    [
      join(REPO_ROOT, "tests/standins/index.ts"),
      "--bundle",
      "--platform=node",
      "--format=esm",
      "--target=node20",
      "--log-level=warning",
      `--outfile=${out}`,
      // CommonJS packages inside an ES module bundle still call require() for Node's modules.
      "--banner:js=import { createRequire as __standinRequire } from 'node:module'; const require = __standinRequire(import.meta.url);",
    ],
    { what: "bundling the stand-ins", start: "esbuild, tests/standins into one module" },
  );
  return import(`${pathToFileURL(out).href}?t=${statSync(out).mtimeMs}`);
}

function readJson(file, fallback) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return fallback;
  }
}

function writeFileAtomic(file, text) {
  writeFileSync(`${file}.tmp`, text);
  renameSync(`${file}.tmp`, file);
}

/**
 * Starts every stand-in service on 127.0.0.1, each on the port it had last time when that is
 * free. Resolves to {urls, buildEnv, core, stop, …} (see tests/standins/index.ts) plus the demo
 * accounts: `user` (may use the product), `refusedUser` (signs in, access refused), `otherUser`
 * (another enterprise's, may use the product). With a
 * `stateFolder` the services keep there what they issued (the sessions) for their next start.
 */
export async function startStandins({ stateFolder } = {}) {
  const module = await loadStandinModule();
  const standins = await module.startStandins({
    preferredPorts: readJson(PORTS_FILE, {}),
    gatewayModule: GATEWAY_MODULE,
    stateFolder,
  });
  mkdirSync(STANDINS_ROOT, { recursive: true });
  writeFileAtomic(PORTS_FILE, JSON.stringify(standins.ports));
  const account = (user) => ({ company: user.company, username: user.username, password: user.password });
  return {
    ...standins,
    user: account(module.DEMO_USER),
    refusedUser: account(module.DEMO_GUEST),
    /** The user key the program derives for the demo user ("<sub>:<enterprise id>"). */
    userKey: module.userKeyOf(module.DEMO_USER),
    demoUser: module.DEMO_USER,
    /** A user of another enterprise who may use the product, with their user key. */
    otherUser: account(module.DEMO_OTHER_USER),
    otherUserKey: module.userKeyOf(module.DEMO_OTHER_USER),
    otherDemoUser: module.DEMO_OTHER_USER,
  };
}

// The newest change among the front end's sources, as one comparable text.
function webSourcesStamp() {
  let newest = 0;
  let count = 0;
  const visit = (path) => {
    const info = statSync(path, { throwIfNoEntry: false });
    if (!info) return;
    if (info.isDirectory()) {
      for (const name of readdirSync(path)) visit(join(path, name));
      return;
    }
    count += 1;
    newest = Math.max(newest, info.mtimeMs);
  };
  for (const part of ["src", "public", "index.html", "vite.config.ts", "vite-plugins", "tsconfig.json", "package-lock.json"]) {
    visit(join(WEB_ROOT, part));
  }
  return `${count}:${newest}`;
}

// What the front end's build does after its modules are transformed, by the line that starts it.
const BUNDLE_STAGES = {
  writing: "rendering and minifying the chunks",
  finishing: "making index.html with the login page's picture",
  saving: "saving the files",
};

/**
 * Builds the front end with the given build settings (VITE_*) into `<root>/web-dist`, unless
 * the settings and the sources are the same as for the build already there. Other VITE_*
 * variables of the environment are left out. Resolves to the folder.
 */
export async function buildFrontEnd(buildEnv, root = STANDINS_ROOT) {
  await ensureWebPackages();
  const dist = join(root, "web-dist");
  const keyFile = join(root, "web-dist.key");
  const key = JSON.stringify({ buildEnv, sources: webSourcesStamp() });
  if (existsSync(join(dist, "index.html")) && readJson(keyFile, null) === key) return dist;
  log(`building the front end against ${Object.values(buildEnv).join(", ")}`);
  mkdirSync(root, { recursive: true });
  rmSync(keyFile, { force: true });
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("VITE_")));
  // The module count of the last build tells roughly how far this one is.
  const countFile = join(root, "web-dist.modules");
  const expected = Number(readJson(countFile, 0)) || 0;
  let modules = 0;
  await step(process.execPath, [join(REPO_ROOT, "tests/e2e/build-front-end.mjs"), WEB_ROOT, dist], {
    what: "building the front end",
    start: "starting Vite",
    cwd: WEB_ROOT,
    env: { ...env, ...buildEnv },
    status(line) {
      const counted = /^modules (\d+)$/.exec(line);
      if (counted) modules = Number(counted[1]);
      const stage = BUNDLE_STAGES[line];
      if (stage) return { text: `${modules} modules, ${stage}`, now: true };
      return counted ? `${modules}${expected > 0 ? ` of about ${expected}` : ""} modules transformed` : null;
    },
    done: () => `${modules} modules, done`,
  });
  writeFileAtomic(countFile, JSON.stringify(modules));
  writeFileAtomic(keyFile, JSON.stringify(key));
  return dist;
}

/** A CMake configure run as a build step: its status is the line CMake printed last. */
const configure = (args) =>
  step("cmake", args, {
    what: "configuring the program",
    start: "running CMake",
    status: (line) => (line.startsWith("-- ") && !/^-- (Configuring done|Generating done|Build files have been written)/.test(line) ? line.slice(3) : null),
  });

/** A Ninja build of `target` in `buildDir` as a build step: its status is Ninja's step of steps. */
function ninjaBuild(buildDir, target, what) {
  let last = null;
  return step("cmake", ["--build", buildDir, "--target", target], {
    what,
    start: "checking what to build",
    status(line) {
      const next = ninjaStep(line);
      // "[0/n]": Ninja checking what to build, before the first step.
      if (!next || next.done === 0) return null;
      last = next;
      return `step ${next.done} of ${next.total}`;
    },
    done: () => (last ? `step ${last.done} of ${last.total}, done` : "up to date"),
  });
}

/**
 * Builds the program with the front end of `webDist` embedded; incremental. Resolves to the
 * program's path. With KORVEX_PROGRAM_BUILD_DIR naming a configured build folder (scripts/test
 * names its test build), the program is linked there from the objects already built
 * (standins/korvex-site); otherwise it is a Release build of its own in `<root>/program`.
 */
export async function buildProgram(webDist, root = STANDINS_ROOT) {
  const shared = process.env.KORVEX_PROGRAM_BUILD_DIR;
  if (shared) {
    log(`linking the program in ${shared} with the stand-ins' front end`);
    const cache = readFileSync(join(shared, "CMakeCache.txt"), "utf8");
    if (!cache.split("\n").includes(`KORVEX_STANDINS_WEB_DIST_DIR:PATH=${webDist}`)) {
      await configure(["-S", REPO_ROOT, "-B", shared, `-DKORVEX_STANDINS_WEB_DIST_DIR=${webDist}`]);
    }
    await ninjaBuild(shared, "korvex-site-standins", "building the program");
    return join(shared, "src/standins/korvex-site");
  }
  const buildDir = join(root, "program");
  const configured = existsSync(join(buildDir, "build.ninja"));
  if (!configured) log("the program's first build: a few minutes");
  await configure(["-S", REPO_ROOT, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DKORVEX_BUILD_TESTS=OFF", `-DKORVEX_WEB_DIST_DIR=${webDist}`]);
  await ninjaBuild(buildDir, "korvex-site", "building the program");
  return join(buildDir, "src/korvex-site");
}

/**
 * Runs `work` while holding `<root>/.build-lock`, so two users of one build folder (a test
 * run and the demo, say) do not build over each other. A lock whose owner has ended is taken.
 */
async function withBuildLock(root, work) {
  const lock = join(root, ".build-lock");
  mkdirSync(root, { recursive: true });
  let waiting = null;
  for (;;) {
    try {
      mkdirSync(lock);
      writeFileSync(join(lock, "pid"), String(process.pid));
      break;
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
      const owner = Number(readJson(join(lock, "pid"), 0));
      // No pid yet: its owner is writing it, unless the lock is older than a moment.
      const ownerless = !owner && Date.now() - (statSync(lock, { throwIfNoEntry: false })?.mtimeMs ?? 0) > 10_000;
      if (ownerless || (owner && !processAlive(owner))) {
        rmSync(lock, { recursive: true, force: true });
        continue;
      }
      waiting ??= progressLine("standins", owner ? `waiting for the build of process ${owner} to finish` : "waiting for another build to finish", { quiet: quiet() });
      waiting.update("another build holds build/standins");
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  }
  waiting?.done("its build has ended");
  try {
    return await work();
  } finally {
    rmSync(lock, { recursive: true, force: true });
  }
}

/** Builds the front end against the stand-ins and the program embedding it. */
export async function buildProgramFor(standins, root = STANDINS_ROOT) {
  return withBuildLock(root, async () => buildProgram(await buildFrontEnd(standins.buildEnv, root), root));
}

/**
 * Writes the launcher's session file for a user into `<home>/.korvex/runtime`, as the
 * launcher does after its own sign-in: the program's gateway start checks that it names the
 * signed-in user.
 */
export function writeLauncherSession(home, { userKey, orgId, scopes = [] }) {
  const dir = join(home, ".korvex/runtime");
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const session = {
    version: 1,
    accessToken: "",
    refreshToken: "",
    expiresAt: 0,
    orgId,
    userKey,
    scopes,
    updatedAt: 0,
    updatedBy: "korvex-launcher",
  };
  writeFileSync(join(dir, "korvex-session.json.tmp"), JSON.stringify(session, null, 2), { mode: 0o600 });
  renameSync(join(dir, "korvex-session.json.tmp"), join(dir, "korvex-session.json"));
}

/**
 * Everything at once: stand-ins, builds, a private home with the launcher's session file for
 * the demo user, the program started through WebDriver and, unless `signIn` is false, signed
 * in as the demo user. `close()` closes the program, stops the stand-ins and removes the home
 * (unless one was given).
 */
export async function startStandinProgram({ signIn: doSignIn = true, home, env = {}, args = [] } = {}) {
  const standins = await startStandins();
  let app;
  let binary;
  const ownHome = home ?? mkdtempSync(join(tmpdir(), "korvex-standins-home-"));
  try {
    binary = await buildProgramFor(standins);
    writeLauncherSession(ownHome, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    app = await startApp({ binary, home: ownHome, env, args });
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    if (doSignIn) await signIn(app, standins.user);
  } catch (error) {
    await app?.close().catch(() => {});
    await standins.stop();
    if (!home) rmSync(ownHome, { recursive: true, force: true });
    throw error;
  }
  return {
    standins,
    app,
    /** The program's path (a second copy, for a hand-off, is started from it). */
    binary,
    home: ownHome,
    async close() {
      try {
        await app.close();
      } finally {
        await standins.stop();
        if (!home) rmSync(ownHome, { recursive: true, force: true });
      }
    },
  };
}

/** The demo's published site, which has the catalogue, the orders and the pages. */
export const DEMO_SITE_NAME = "星河茶铺";

/**
 * From the signed-in dashboard into a site's workspace (by the name on its card): clicks the
 * card's manage button and waits until the workspace names the site.
 */
export async function enterSite(app, name = DEMO_SITE_NAME) {
  await app.waitFor(has('[data-testid="site-manage-btn"]'), { timeoutMs: 60_000 });
  const clicked = await app.execute(
    `const card = [...document.querySelectorAll('[data-testid="site-card"]')].find((c) => c.textContent.includes(arguments[0]));
     card?.querySelector('[data-testid="site-manage-btn"]').click();
     return !!card;`,
    [name],
  );
  if (!clicked) throw new Error(`no site card named ${name}`);
  await app.waitFor(`return document.querySelector('[data-testid="breadcrumb-site"]')?.textContent === ${JSON.stringify(name)}`, { timeoutMs: 60_000 });
}

/**
 * Opens a section of the site workspace through its navigation button (clicked from the page:
 * at the smaller sizes the navigation may need scrolling) and waits until its content has
 * loaded.
 */
export async function enterSection(app, section) {
  const button = `button[data-workspace="${section}"]`;
  await app.waitFor(has(button), { timeoutMs: 60_000 });
  await app.execute(`document.querySelector(${JSON.stringify(button)}).click();`);
  await app.waitFor(`return document.querySelector(${JSON.stringify(button)})?.getAttribute("aria-current") === "page"
    && !document.querySelector('[data-testid="site-workspace-content"] [data-testid="loading"]')`, { timeoutMs: 60_000 });
}
