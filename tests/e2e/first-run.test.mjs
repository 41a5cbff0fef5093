// A first run on a Linux desktop with a window manager (openbox on a private Xvfb): Chinese text
// and emoji drawn with real glyphs, the page's dialogs answered through WebDriver, the program
// ending with its automation session, a first start on the login page's dark background from the
// window's first frame, and a dark start without a light frame.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appBinary, REPO_ROOT, startApp } from "./webdriver.mjs";
import { captureWindow, colourShare, meanBrightness, startDesktop, windowsTitled } from "./desktop.mjs";
import { childrenOf, processAlive } from "./processes.mjs";

const artifacts = process.env.KORVEX_E2E_SCREENSHOTS ? join(REPO_ROOT, "tests/e2e/.artifacts") : null;
let desktop;

before(async () => {
  if (!existsSync(appBinary())) return;
  desktop = await startDesktop();
});
after(async () => desktop?.stop());

function skipWithoutProgram(t) {
  if (!existsSync(appBinary())) {
    t.skip(`program not built: ${appBinary()}`);
    return true;
  }
  return false;
}

// The login page's background, also the window's own until the page is drawn.
const LOGIN_BACKGROUND = "#14181D";
const LOGIN_FORM = "return !!document.querySelector('[data-testid=\"login-submit\"]')";
// The limit only ends a hung run: a loaded machine may take long over a Debug build's first page.
const PAGE_LOAD = { timeoutMs: 120_000 };

// Draws two Chinese characters of a real label, in that label's font, and a code point that no
// font has. Boxes for missing glyphs look alike and narrow; real glyphs differ from each other and
// from the missing-glyph box, and are as wide as the font size. The emoji the interface shows
// ("⏳" on a queued message, "👍" in the feedback toast) are drawn in the same font stack: a colour
// emoji font draws them in colour whatever the fill, a missing one as a box in the fill's black.
const GLYPH_CHECK = `
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === '公司名称');
  if (!label) return null;
  const family = getComputedStyle(label).fontFamily;
  const size = 48;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 96;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.font = size + 'px ' + family;
  g.textBaseline = 'top';
  g.fillStyle = '#000';
  const draw = (text) => {
    g.clearRect(0, 0, 96, 96);
    g.fillText(text, 8, 8);
    const pixels = g.getImageData(0, 0, 96, 96).data;
    const alpha = pixels.filter((_, i) => i % 4 === 3);
    let coloured = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] > 127 && Math.max(pixels[i], pixels[i + 1], pixels[i + 2]) - Math.min(pixels[i], pixels[i + 1], pixels[i + 2]) > 60) coloured++;
    }
    return { ink: alpha.filter((a) => a > 0).length, coloured, shape: alpha.map((a) => (a > 127 ? 1 : 0)).join(''), width: g.measureText(text).width / size };
  };
  const first = draw('公'), second = draw('司'), missing = draw(String.fromCodePoint(0x10fffd));
  const emoji = ['⏳', '👍'].map((text) => { const e = draw(text); return { text, coloured: e.coloured, unlikeMissing: e.shape !== missing.shape, width: e.width }; });
  return { family, ink: first.ink, width: first.width, distinct: first.shape !== second.shape, unlikeMissing: first.shape !== missing.shape, emoji };
`;

const realGlyphs = (check) => check.ink > 0 && check.distinct && check.unlikeMissing && check.width >= 0.9;
const realEmoji = (check) => check.emoji.every((e) => e.coloured > 200 && e.unlikeMissing && e.width >= 0.9);

// A font set without any CJK or emoji face: what a fresh Debian desktop without fonts-noto-cjk and
// fonts-noto-color-emoji offers.
function fontsWithoutCjk() {
  const folder = mkdtempSync(join(tmpdir(), "korvex-e2e-fonts-"));
  const file = join(folder, "fonts.conf");
  writeFileSync(
    file,
    `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>${folder}/cache</cachedir></fontconfig>`,
  );
  return { file, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

test("Chinese labels and the interface's emoji are drawn with real glyphs, at the default and the minimum window size", { timeout: 300_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const app = await startApp({ env: { DISPLAY: desktop.display } });
  try {
    await app.waitFor(LOGIN_FORM, PAGE_LOAD);
    const check = await app.execute(GLYPH_CHECK);
    assert.ok(check.family.includes("Noto Sans CJK SC"), check.family);
    assert.ok(realGlyphs(check), JSON.stringify(check));
    assert.ok(realEmoji(check), JSON.stringify(check.emoji));
    if (artifacts) {
      mkdirSync(artifacts, { recursive: true });
      await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
      desktop.capture(join(artifacts, "first-run-login-default.png"));
      await app.setWindowRect({ width: 900, height: 560 });
      await app.waitFor("return window.innerWidth <= 900", PAGE_LOAD);
      await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
      desktop.capture(join(artifacts, "first-run-login-900x560.png"));
    }
  } finally {
    await app.close();
  }
});

test("the glyph checks fail where no Chinese and no emoji font is installed", { timeout: 300_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const fonts = fontsWithoutCjk();
  const app = await startApp({ env: { DISPLAY: desktop.display, FONTCONFIG_FILE: fonts.file } });
  try {
    await app.waitFor(LOGIN_FORM, PAGE_LOAD);
    const check = await app.execute(GLYPH_CHECK);
    assert.equal(realGlyphs(check), false, JSON.stringify(check));
    assert.equal(realEmoji(check), false, JSON.stringify(check.emoji));
  } finally {
    await app.close();
    fonts.remove();
  }
});

test("the page's confirm is answered through WebDriver, which keeps working afterwards", { timeout: 300_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const app = await startApp({ env: { DISPLAY: desktop.display } });
  try {
    await app.waitFor(LOGIN_FORM, PAGE_LOAD);
    for (const [answer, expected] of [
      [() => app.acceptAlert(), true],
      [() => app.dismissAlert(), false],
    ]) {
      await app.execute("window.__answer = undefined; setTimeout(() => { window.__answer = confirm('是否保存密码到本设备？'); }, 0); return true;");
      let text = null;
      for (const until = Date.now() + PAGE_LOAD.timeoutMs; text === null && Date.now() < until; ) {
        text = await app.alertText().catch(() => null);
      }
      assert.equal(text, "是否保存密码到本设备？");
      await answer();
      assert.equal(await app.waitFor("return window.__answer !== undefined && String(window.__answer)", PAGE_LOAD), String(expected));
    }
    assert.equal(await app.title(), "KorVEX Site");
  } finally {
    await app.close();
  }
});

test("the program ends when its automation session ends without a goodbye", { timeout: 300_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const app = await startApp({ env: { DISPLAY: desktop.display } });
  const [program] = childrenOf(app.driverPid).filter((pid) => readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("korvex-site"));
  assert.ok(program, "the driver started the program");
  await app.waitFor(LOGIN_FORM, PAGE_LOAD);
  // The web and network processes write into the home folder until they notice their program has gone.
  const helpers = childrenOf(program);
  process.kill(app.driverPid, "SIGKILL");
  const waitUntilGone = async (pids) => {
    for (const until = Date.now() + 60_000; pids.some(processAlive) && Date.now() < until; ) await new Promise((r) => setTimeout(r, 100));
  };
  await waitUntilGone([program]);
  const ended = !processAlive(program);
  if (!ended) process.kill(program, "SIGKILL");
  await waitUntilGone(helpers);
  rmSync(app.home, { recursive: true, force: true });
  assert.ok(ended, "the program is still running without its driver");
});

// Starts the program (on `home`, else a fresh one) and pictures it with `picture(n)` one picture
// after another until its login page is drawn. `picture` returns the picture taken, or null when
// there was nothing to picture. Resolves to the pictures in order.
async function picturesUntilLogin(picture, home) {
  const pictures = [];
  let capturing = true;
  const loop = (async () => {
    for (let n = 0; capturing; n++) {
      const taken = picture(n);
      if (taken) pictures.push(taken);
      await new Promise((r) => setImmediate(r));
    }
  })();
  try {
    const app = await startApp({ env: { DISPLAY: desktop.display }, home });
    try {
      await app.waitFor(LOGIN_FORM, PAGE_LOAD);
      await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
    } finally {
      capturing = false;
      await loop;
      await app.close();
    }
  } finally {
    capturing = false;
    await loop;
  }
  return pictures;
}

/** Keeps the pictures under the artifacts folder as <prefix>-NNN.png, when asked to. */
function keepPictures(prefix, files) {
  if (!artifacts) return;
  mkdirSync(artifacts, { recursive: true });
  for (const [i, file] of files.entries()) writeFileSync(join(artifacts, `${prefix}-${String(i).padStart(3, "0")}.png`), readFileSync(file));
}

test("a dark start shows no light frame, from the window's first appearance to the login page", { timeout: 420_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const home = mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const settings = join(home, ".local/share/com.korvex.site/settings.json");
  const frames = mkdtempSync(join(tmpdir(), "korvex-e2e-frames-"));
  try {
    // An earlier run in which the user chose the dark theme: the page keeps it and tells the host.
    const earlier = await startApp({ env: { DISPLAY: desktop.display }, home });
    try {
      await earlier.waitFor(LOGIN_FORM, PAGE_LOAD);
      await earlier.execute("localStorage.setItem('korvex_theme_pref', 'dark'); location.reload(); return true;");
      await earlier.waitFor(LOGIN_FORM, PAGE_LOAD);
      for (const until = Date.now() + PAGE_LOAD.timeoutMs; !(existsSync(settings) && readFileSync(settings, "utf8").includes("dark")); ) {
        if (Date.now() > until) throw new Error("the page did not hand its theme to the host");
        await new Promise((r) => setTimeout(r, 50));
      }
    } finally {
      await earlier.close();
    }

    // Pictures of the screen, one after another, while the program starts again.
    const captured = await picturesUntilLogin((n) => desktop.capture(join(frames, `frame-${String(n).padStart(3, "0")}.png`)), home);
    const centre = { x: desktop.width / 2 - 150, y: desktop.height / 2 - 100, width: 300, height: 200 };
    const brightness = captured.map((file) => meanBrightness(file, centre));
    keepPictures("dark-start", captured);
    assert.ok(captured.length >= 3, `only ${captured.length} pictures during the start`);
    assert.ok(Math.max(...brightness) < 0.35, `a light frame during the start: ${brightness.map((b) => b.toFixed(2)).join(" ")}`);
  } finally {
    rmSync(frames, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});

test("a first start shows the login page's dark background from the window's first frame to the login page", { timeout: 420_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const frames = mkdtempSync(join(tmpdir(), "korvex-e2e-frames-"));
  try {
    // The program's own window (its content, without openbox's frame), pictured as soon as it is
    // on screen and then one picture after another until the login page is there.
    const captured = await picturesUntilLogin((n) => {
      const [window] = windowsTitled("KorVEX Site", desktop.display);
      if (!window) return null;
      try {
        const file = captureWindow(window.id, join(frames, `window-${String(n).padStart(3, "0")}.png`), desktop.display);
        return { file, width: window.width, height: window.height };
      } catch {
        return null; // the window went away meanwhile
      }
    });
    const whole = ({ width, height }) => ({ x: 0, y: 0, width, height });
    const brightness = captured.map((picture) => meanBrightness(picture.file, whole(picture)));
    keepPictures("first-start", captured.map(({ file }) => file));
    assert.ok(captured.length >= 1, "the window was never pictured");
    // The first picture is the login page's background colour all over; only the small starting
    // sign may lie on it. The login page's card and text lift the mean brightness a little later.
    const [first] = captured;
    const share = colourShare(first.file, whole(first), LOGIN_BACKGROUND);
    assert.ok(share > 0.99, `the window's first frame is not the login background ${LOGIN_BACKGROUND}: ${(share * 100).toFixed(1)} % of it`);
    assert.ok(Math.max(...brightness) < 0.35, `a light frame during the start: ${brightness.map((b) => b.toFixed(2)).join(" ")}`);
  } finally {
    rmSync(frames, { recursive: true, force: true });
  }
});
