// scripts/screenshots: drives the real program through WebKitWebDriver against the demo and
// writes PNGs of the main screens into docs/screenshots/ (or the folder given as argument).
// Each run starts from a fresh demo home, so the pictures differ only where the screen shows
// the time.
//   scripts/screenshots [--size <width>x<height>] [folder]
// The window is set to --size first (e.g. 900x560, the smallest the window allows), by default
// 1280x800, the window's own size before it is fitted to a screen. The program runs on a screen
// of its own, larger than that and without a window manager, whatever display there is: a window
// manager fits the window to its screen (1280x748 on a 1366x768 one), and a picture of another
// size than asked stops the run.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startXvfb, windowsTitled } from "../../tests/e2e/desktop.mjs";
import { enterSection, enterSite } from "../../tests/e2e/standins.mjs";
import { REPO_ROOT, has, settle, signIn, signOutFromGate, startApp } from "../../tests/e2e/webdriver.mjs";
import { prepareDemo } from "./demo.mjs";

const args = process.argv.slice(2);
const sizeAt = args.indexOf("--size");
const size = /^(\d+)x(\d+)$/.exec(sizeAt === -1 ? "1280x800" : (args.splice(sizeAt, 2)[1] ?? ""));
if (!size) {
  process.stderr.write("scripts/screenshots: --size needs <width>x<height>, e.g. 900x560\n");
  process.exit(2);
}
const out = resolve(args[0] ?? join(REPO_ROOT, "docs/screenshots"));
const width = Number(size[1]);
const height = Number(size[2]);

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
// The stand-in's answer, streamed in: a tool card, then text with highlighted code and a diagram.
const REPLY_PARTS = [
  has('[data-testid="tool-chip"]'),
  "return !document.querySelector('[data-testid=\"message-assistant\"] [data-testid=\"caret\"]')",
  has('[data-testid="code-block"] pre[data-highlighted="true"]'),
  has('[data-testid="mermaid-diagram"] img'),
];

// The screens, in order; each runs on the program as the previous one left it.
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
      await signOutFromGate(app);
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
      await enterSite(app);
      await app.waitFor(has('[data-testid="site-overview"]'));
      await app.waitFor(`return !document.querySelector('[data-testid="site-workspace-content"] [data-testid="loading"]')`);
    },
  },
  {
    name: "products",
    async show(app) {
      await enterSection(app, "products");
      await app.waitFor("return document.querySelectorAll('[data-testid=\"product-row\"]').length === 5");
    },
  },
  {
    name: "product",
    async show(app) {
      await app.clickOn(`//*[@data-testid="product-row"][contains(., "春日茶礼盒")]//button[normalize-space(.) = "查看详情"]`);
      await app.waitFor(has('[data-testid="product-detail"] [data-testid="price-reg_reg_cn"]'), { timeoutMs: 60_000 });
    },
  },
  {
    name: "orders",
    async show(app) {
      await enterSection(app, "orders");
      await app.waitFor(has('[data-testid="order-row"]'), { timeoutMs: 60_000 });
    },
  },
  {
    name: "order",
    async show(app) {
      await app.clickOn(`//*[@data-testid="order-row"][contains(., "ORD-001004")]`);
      await app.waitFor(has('[data-testid="order-detail"][data-order-id="order_4"]'), { timeoutMs: 60_000 });
      // The click scrolled the row into view: back to the top of the page.
      await app.execute(`for (let el = document.querySelector('[data-testid="order-detail"]'); el; el = el.parentElement) el.scrollTop = 0;`);
    },
  },
  {
    name: "page-editor",
    async show(app) {
      await enterSection(app, "editor");
      await app.waitFor(has('[data-testid="canvas-block-cta"]'), { timeoutMs: 60_000 });
      await app.clickOn('[data-testid="canvas-block-hero"] button');
      await app.waitFor(has('[data-testid="block-edit-panel"]'));
    },
  },
  {
    name: "marketplace",
    async show(app) {
      await enterSection(app, "marketplace");
      await app.waitFor(has('[data-testid="marketplace-row-ext_seo_boost"]'), { timeoutMs: 60_000 });
    },
  },
  {
    name: "assistant",
    // The first opening installs the stand-in runtime and starts its gateway; a message then
    // gets the stand-in's streamed answer, whose tool card is opened.
    async show(app) {
      await enterSection(app, "copilot");
      await app.waitFor(has(CONNECTED), { timeoutMs: 300_000 });
      await app.waitFor(has('[data-testid="chat-empty-state"], [data-testid="chat-message-view"] [data-message-id]'), { timeoutMs: 60_000 });
      await app.type(await app.findElement('[data-testid="composer-input"]'), "帮我看看春季茶礼盒最近 7 天的订单");
      await app.click(await app.findElement('[data-testid="send-button"]'));
      for (const part of REPLY_PARTS) await app.waitFor(part, { timeoutMs: 60_000 });
      await app.execute(`document.querySelector('[data-testid="tool-chip"]').click()`);
      await app.waitFor(has('[data-testid="tool-card"] [data-testid="json-tree"]'));
      await app.execute(`document.querySelector('[data-testid="tool-card"]').scrollIntoView({ block: "end" })`);
    },
  },
  {
    name: "assistant-skills",
    async show(app) {
      await app.clickOn('[data-testid="tab-skills"]');
      await app.waitFor("return document.querySelectorAll('[data-testid=\"skill-card\"]').length === 4", { timeoutMs: 60_000 });
      await app.waitFor("return [...document.querySelectorAll('[data-testid=\"skill-card\"] img')].every((img) => img.complete)");
    },
  },
];

// The web view's own area: the program's window (its content, without a window manager's title
// bar and borders), which the view fills, found by its title and the page's size in pixels.
async function webViewWindow(app) {
  const { width, height } = await app.execute(
    "return { width: Math.round(innerWidth * devicePixelRatio), height: Math.round(innerHeight * devicePixelRatio) }",
  );
  const found = windowsTitled("KorVEX Site").filter((w) => w.width === width && w.height === height);
  if (found.length !== 1) throw new Error(`no single window of ${width}x${height} titled "KorVEX Site": ${JSON.stringify(found)}`);
  return found[0];
}

async function capture(app, file) {
  await settle(app);
  const area = await webViewWindow(app);
  if (area.width !== width || area.height !== height) {
    throw new Error(`the window shows ${area.width}x${area.height}, not the ${width}x${height} asked for`);
  }
  const raw = join(tmpdir(), `korvex-screen-${process.pid}.png`);
  execFileSync("import", ["-window", "root", raw], { timeout: 20_000 });
  // No time stamps in the file: the same screen gives the same bytes.
  execFileSync("convert", [raw, "-crop", `${area.width}x${area.height}+${area.x}+${area.y}`, "+repage", "-strip", "-define", "png:exclude-chunk=date,time", file]);
  rmSync(raw, { force: true });
}

mkdirSync(out, { recursive: true });
const screen = await startXvfb({ width: Math.max(1440, width + 160), height: Math.max(900, height + 100) });
process.env.DISPLAY = screen.display;
const home = mkdtempSync(join(tmpdir(), "korvex-screenshots-home-"));
let demo;
let app;
try {
  demo = await prepareDemo({ home });
  app = await startApp({ binary: demo.binary, home });
  await app.setWindowRect({ width, height });
  for (const screen of SCREENS) {
    await screen.show(app, demo);
    const file = join(out, `${screen.name}.png`);
    await capture(app, file);
    process.stderr.write(`[screenshots] ${file}\n`);
    await screen.leave?.(app, demo);
  }
} finally {
  await app?.close().catch(() => {});
  await demo?.standins.stop();
  screen.stop();
  rmSync(home, { recursive: true, force: true });
}
