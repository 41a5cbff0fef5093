// The demo: the real program against the local stand-in platform, with a home folder of its
// own under build/demo, so the user's ~/.korvex is never touched. Used by scripts/run (no
// platform given), scripts/screenshots and the demo's end-to-end test.

import { chmodSync, mkdirSync, readFileSync } from "node:fs";
import { homedir } from "node:os";
import { isAbsolute, join } from "node:path";
import { buildProgramFor, startStandins, writeLauncherSession } from "../../tests/e2e/standins.mjs";
import { REPO_ROOT } from "../../tests/e2e/webdriver.mjs";

// KORVEX_DEMO_ROOT moves it elsewhere (the demo's own test uses a temporary folder).
export const DEMO_ROOT = process.env.KORVEX_DEMO_ROOT || join(REPO_ROOT, "build/demo");
export const DEMO_HOME = join(DEMO_ROOT, "home");
const DEMO_RUNTIME_DIR = join(DEMO_ROOT, "runtime");
/** What the stand-in platform issued to the demo home (its sessions), kept for the next run. */
export const DEMO_PLATFORM_STATE = join(DEMO_ROOT, "platform");

/**
 * Starts the stand-ins, builds the program against them and prepares the demo home with the
 * launcher's session file for the demo user. On a failure the stand-ins are stopped again.
 * `platformState` is the folder where the stand-ins keep the sessions they issue, so the next
 * run of the same home comes back signed in; the demo home has one, other homes none.
 */
export async function prepareDemo({ home = DEMO_HOME, platformState = home === DEMO_HOME ? DEMO_PLATFORM_STATE : undefined } = {}) {
  const standins = await startStandins({ stateFolder: platformState });
  try {
    const binary = await buildProgramFor(standins);
    mkdirSync(home, { recursive: true, mode: 0o700 });
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    return { standins, binary, home };
  } catch (error) {
    await standins.stop();
    throw error;
  }
}

/** The block printed before the window opens. */
export function demoBanner({ standins, home }) {
  const { user, refusedUser } = standins;
  const line = "─".repeat(64);
  return [
    line,
    " KorVEX Site demo: a local stand-in platform on 127.0.0.1",
    ` (core platform ${standins.urls.core}${standins.urls.site ? `, site service ${standins.urls.site}` : ""})`,
    "",
    " Sign in with",
    `   公司名称  ${user.company}`,
    `   用户名    ${user.username}`,
    `   密码      ${user.password}`,
    ` Without the site product (shows the refusal screen): ${refusedUser.username} / ${refusedUser.password}`,
    "",
    ` Demo home (in place of ~/.korvex): ${home}`,
    " Close the window or press Ctrl+C to stop everything.",
    line,
  ].join("\n");
}

/**
 * The program's environment for a home of its own: HOME and the XDG folders inside it, and a
 * private runtime folder, so a KorVEX Site the user runs meanwhile is neither reached nor
 * disturbed. The display stays reachable.
 */
export function demoEnvironment(home, base = process.env) {
  mkdirSync(DEMO_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  chmodSync(DEMO_RUNTIME_DIR, 0o700);
  const env = { ...base };
  // An X display found through the user's own home keeps working from the demo home.
  if (!env.XAUTHORITY && env.DISPLAY) env.XAUTHORITY = join(base.HOME || homedir(), ".Xauthority");
  // A Wayland display named relative to the user's runtime folder, named absolutely.
  if (env.WAYLAND_DISPLAY && !isAbsolute(env.WAYLAND_DISPLAY) && base.XDG_RUNTIME_DIR) {
    env.WAYLAND_DISPLAY = join(base.XDG_RUNTIME_DIR, env.WAYLAND_DISPLAY);
  }
  delete env.KORVEX_SESSION_RUNTIME_DIR;
  return {
    ...env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local/state"),
    XDG_RUNTIME_DIR: DEMO_RUNTIME_DIR,
  };
}

/**
 * Ends the gateway a demo program started when it is still there (the program was killed
 * before it could stop it): the process group named by the demo home's pid file, but only
 * when that process still runs a stand-in runtime from this home.
 */
export function stopLeftoverGateway(home) {
  let pid;
  try {
    pid = Number(readFileSync(join(home, ".korvex/runtime/openclaw.pid"), "utf8").trim());
  } catch {
    return false;
  }
  if (!Number.isInteger(pid) || pid <= 1) return false;
  let program;
  try {
    program = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
  } catch {
    return false;
  }
  if (!program.includes(home) || !program.includes("openclaw.mjs")) return false;
  try {
    process.kill(-pid, "SIGTERM");
  } catch {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      return false;
    }
  }
  return true;
}

/** Whether a display is there for the window (else scripts/run starts Xvfb). */
export function haveDisplay(env = process.env) {
  return Boolean(env.DISPLAY || env.WAYLAND_DISPLAY);
}
