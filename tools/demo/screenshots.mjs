// scripts/screenshots: drives the real program through WebKitWebDriver against the demo and
// writes PNGs of the main screens into docs/screenshots/ (or the folder given as argument).
// Each run starts from a fresh demo home, so the pictures differ only where the screen shows
// the time. Run under a display (scripts/screenshots starts Xvfb).
//   scripts/screenshots [--size <width>x<height>] [folder]
// --size sets the window's size first (e.g. 900x560, the smallest the window allows).

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { REPO_ROOT, signIn, startApp } from "../../tests/e2e/webdriver.mjs";
import { prepareDemo } from "./demo.mjs";

const args = process.argv.slice(2);
const sizeAt = args.indexOf("--size");
const size = sizeAt === -1 ? null : /^(\d+)x(\d+)$/.exec(args.splice(sizeAt, 2)[1] ?? "");
if (sizeAt !== -1 && !size) {
  process.stderr.write("scripts/screenshots: --size needs <width>x<height>, e.g. 900x560\n");
  process.exit(2);
}
const out = resolve(args[0] ?? join(REPO_ROOT, "docs/screenshots"));

// Waits until web fonts are loaded, animations have finished and two frames were drawn.
const SETTLE = `
  const done = arguments[arguments.length - 1];
  const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  document.fonts.ready.then(() => {
    const started = performance.now();
    const check = () => {
      const running = document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
      if (running.length === 0 || performance.now() - started > 5000) frames();
      else setTimeout(check, 50);
    };
    check();
  });`;

const has = (css) => `return !!document.querySelector(${JSON.stringify(css)})`;
/**
 * A section of the tea shop's workspace: shown through the section navigation. Sections
 * whose page is not built yet (the placeholder) are left out.
 */
function section(name, key, { ready, timeoutMs = 20_000, then } = {}) {
  return {
    name,
    async show(app) {
      await app.clickOn(`button[data-workspace="${key}"]`);
      await app.waitFor(`return !document.querySelector('[data-testid="site-workspace-content"] [data-testid="loading"]')`);
      if (await app.execute(has('[data-testid="section-placeholder"]'))) return false;
      if (ready) await app.waitFor(has(ready), { timeoutMs });
      if (then) await then(app);
      return true;
    },
  };
}

// The screens, in order; each runs on the program as the previous one left it. `show`
// resolving to false leaves a screen out.
const SCREENS = [
  {
    name: "login",
    async show(app) {
      await app.waitFor(has('[data-testid="login-submit"]'), { timeoutMs: 60_000 });
    },
  },
  {
    name: "access-refused",
    async show(app, demo) {
      await signIn(app, demo.standins.refusedUser);
    },
    async leave(app) {
      await app.waitFor("return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('退出当前账号'))");
      await app.clickOn("//button[contains(., '退出当前账号')]");
    },
  },
  {
    name: "dashboard",
    async show(app, demo) {
      await signIn(app, demo.standins.user);
      await app.waitFor("return document.querySelectorAll('[data-testid=\"site-card\"]').length === 3");
      await app.waitFor(has('[data-testid="live-orders"]'));
      await app.waitFor(has('[data-testid="notification-badge"]'));
    },
  },
  {
    name: "notifications",
    async show(app) {
      await app.clickOn('[data-testid="notification-bell"]');
      await app.waitFor(has('[data-testid="bell-row"]'));
    },
    async leave(app) {
      await app.clickOn('[data-testid="notification-bell"]');
      await app.waitFor(`return !document.querySelector('[data-testid="notification-popover"]')`);
    },
  },
  {
    name: "site-workspace",
    async show(app) {
      await app.clickOn('[data-testid="site-card"][data-site-id="site_tea"] [data-testid="site-manage-btn"]');
      await app.waitFor(has('[data-testid="site-overview"]'));
      await app.waitFor(`return !document.querySelector('[data-testid="site-workspace-content"] [data-testid="loading"]')`);
    },
  },
  section("orders", "orders"),
  section("products", "products"),
  section("page-editor", "editor"),
  section("marketplace", "marketplace"),
  // The first opening installs the stand-in runtime and starts its gateway.
  section("assistant", "copilot", { ready: '[data-testid="connection-indicator"][data-status="open"]', timeoutMs: 180_000 }),
];

async function capture(app, file) {
  await app.executeAsync(SETTLE);
  const { x, y, width, height } = await app.windowRect();
  const raw = join(tmpdir(), `korvex-screen-${process.pid}.png`);
  execFileSync("import", ["-window", "root", raw], { timeout: 20_000 });
  // No time stamps in the file: the same screen gives the same bytes.
  execFileSync("convert", [raw, "-crop", `${width}x${height}+${Math.max(0, x)}+${Math.max(0, y)}`, "+repage", "-strip", "-define", "png:exclude-chunk=date,time", file]);
  rmSync(raw, { force: true });
}

mkdirSync(out, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "korvex-screenshots-home-"));
const demo = await prepareDemo({ home });
let app;
try {
  app = await startApp({ binary: demo.binary, home });
  if (size) await app.setWindowRect({ width: Number(size[1]), height: Number(size[2]) });
  for (const screen of SCREENS) {
    if ((await screen.show(app, demo)) === false) {
      process.stderr.write(`[screenshots] ${screen.name}: not built yet, left out\n`);
      continue;
    }
    const file = join(out, `${screen.name}.png`);
    await capture(app, file);
    process.stderr.write(`[screenshots] ${file}\n`);
    await screen.leave?.(app, demo);
  }
} finally {
  await app?.close().catch(() => {});
  await demo.standins.stop();
  rmSync(home, { recursive: true, force: true });
}
