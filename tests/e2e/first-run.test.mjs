// A first run on a Linux desktop with a window manager (openbox on a private Xvfb): Chinese text
// and emoji drawn with real glyphs, the page's dialogs answered through WebDriver, the program
// ending with its automation session, a first start on the login page's dark background from the
// window's first frame, a dark start without a light frame, a start sign that stays until the
// first screen is drawn (under load), a sign-out's new page on the login page's background, and
// the host's own dialog for the page's confirm, outside WebDriver, drawn in the page's shade.
import { after, before, test } from "node:test";
import { execFileSync, spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { appBinary, REPO_ROOT, startApp } from "./webdriver.mjs";
import { brightestIn, brightestOutside, brightnessSpread, captureWindow, colourShare, meanBrightness, startDesktop, windowsTitled } from "./desktop.mjs";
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

// Pictures with `picture(n)`, one after another, while `work()` runs. `picture` returns the
// picture taken, or null when there was nothing to picture. Resolves to the pictures in order.
async function picturesWhile(picture, work) {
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
    await work();
  } finally {
    capturing = false;
    await loop;
  }
  return pictures;
}

// Starts the program (on `home`, else a fresh one) and pictures it with `picture(n)` one picture
// after another until its login page is drawn. Resolves to the pictures in order.
async function picturesUntilLogin(picture, home) {
  let app;
  try {
    return await picturesWhile(picture, async () => {
      app = await startApp({ env: { DISPLAY: desktop.display }, home });
      await app.waitFor(LOGIN_FORM, PAGE_LOAD);
      await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
    });
  } finally {
    await app?.close();
  }
}

// A picture of the program's own window (its content, without openbox's frame) as `<folder>/<prefix>-NNN.png`.
const windowPicture = (folder, prefix) => (n) => {
  const [window] = windowsTitled("KorVEX Site", desktop.display);
  if (!window) return null;
  try {
    const file = captureWindow(window.id, join(folder, `${prefix}-${String(n).padStart(3, "0")}.png`), desktop.display);
    return { file, width: window.width, height: window.height };
  } catch {
    return null; // the window went away meanwhile
  }
};

// Busy loops, two on every core, as a loaded machine has them, until `stop()`.
function loadEveryCore() {
  const loops = Array.from({ length: 2 * availableParallelism() }, () => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
  return { stop: () => loops.forEach((loop) => loop.kill("SIGKILL")) };
}

// An earlier run that leaves its marks in `home`: `pageState` runs in its page, the host's settings
// file is written (a light start, signed in, when given) after it has ended.
async function earlierRun(home, pageState, settings) {
  const earlier = await startApp({ env: { DISPLAY: desktop.display }, home });
  try {
    await earlier.waitFor(LOGIN_FORM, PAGE_LOAD);
    await earlier.execute(pageState);
  } finally {
    await earlier.close();
  }
  if (settings) {
    mkdirSync(join(home, ".local/share/com.korvex.site"), { recursive: true });
    writeFileSync(join(home, ".local/share/com.korvex.site/settings.json"), JSON.stringify(settings));
  }
}

const LOGIN_HISTORY = `localStorage.setItem("korvex_login_history", JSON.stringify({ records: [{ company: "星河贸易", username: "linxia" }], savedPasswords: {} }));`;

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
    const captured = await picturesUntilLogin(windowPicture(frames, "window"));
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

// What a picture of the window shows before the first screen: the start sign alone in the middle
// (light on the dark background), nothing but the background, or more (a screen is drawn).
function startState(picture) {
  const middle = { x: Math.round(picture.width / 2) - 30, y: Math.round(picture.height / 2) - 30, width: 60, height: 60 };
  if (brightestOutside(picture.file, middle) > 0.3) return "screen";
  return brightestIn(picture.file, middle) > 0.3 ? "sign" : "bare";
}

test("under load the start sign stays until the first screen is drawn: no bare window between the sign and the login page", { timeout: 420_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const home = mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const frames = mkdtempSync(join(tmpdir(), "korvex-e2e-frames-"));
  try {
    // A start with a login history: the login page follows, drawn by the page's scripts.
    await earlierRun(home, LOGIN_HISTORY + " return true;");
    const load = loadEveryCore();
    let captured;
    try {
      captured = await picturesUntilLogin(windowPicture(frames, "start"), home);
    } finally {
      load.stop();
    }
    keepPictures("start-sign", captured.map(({ file }) => file));
    const states = captured.map(startState);
    assert.equal(states.at(-1), "screen", `the last picture is not the login page: ${states.join(" ")}`);
    // Under this load the first screen takes longer than the moment the sign waits for; once shown,
    // the sign stays until the screen is there.
    const firstSign = states.indexOf("sign");
    const firstScreen = states.indexOf("screen");
    assert.ok(firstSign >= 0 && firstSign < firstScreen, `no start sign before the first screen: ${states.join(" ")}`);
    assert.ok(!states.slice(firstSign, firstScreen).includes("bare"), `the sign went before the first screen: ${states.join(" ")}`);
  } finally {
    rmSync(frames, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});

test("a sign-out's new page lies on the login page's dark background from its first frame, after a light start", { timeout: 420_000 }, async (t) => {
  if (skipWithoutProgram(t)) return;
  const home = mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const frames = mkdtempSync(join(tmpdir(), "korvex-e2e-frames-"));
  try {
    // The program starts in the light theme, signed in as the host was last told: its window and
    // view take the light page background.
    await earlierRun(home, "localStorage.setItem('korvex_theme_pref', 'light'); return true;", { theme: "light", signedIn: true });
    const app = await startApp({ env: { DISPLAY: desktop.display }, home });
    let captured;
    try {
      await app.waitFor(LOGIN_FORM, PAGE_LOAD);
      // What a sign-out leaves and does: the session gone, the login history kept, the login page
      // loaded anew.
      captured = await picturesWhile(windowPicture(frames, "sign-out"), async () => {
        await app.execute(`window.__e2eOld = true; ${LOGIN_HISTORY} location.assign("/login"); return true;`);
        await app.waitFor(`return !window.__e2eOld && document.readyState === "complete" && (${LOGIN_FORM.replace(/^return /, "")})`, PAGE_LOAD);
        await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))");
      });
    } finally {
      await app.close();
    }
    keepPictures("sign-out", captured.map(({ file }) => file));
    const brightness = captured.map((picture) => meanBrightness(picture.file, { x: 0, y: 0, width: picture.width, height: picture.height }));
    assert.ok(captured.length >= 2, `only ${captured.length} pictures during the sign-out`);
    assert.ok(Math.max(...brightness) < 0.35, `a light frame during the sign-out: ${brightness.map((b) => b.toFixed(2)).join(" ")}`);
  } finally {
    rmSync(frames, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
});

// The host's dialog for the page's confirm() as users meet it: outside WebDriver (which keeps the
// page's dialogs WebKit's own), on a desktop with a window manager, in the environment a desktop
// session has (no test switches). A window of the host layer made as the program makes it asks
// confirm() over a dark page (the login page) and over a light one; once GTK has painted the dialog,
// its window on the X server shows its text and buttons, in the page's shade. Moved off the page
// and back and off again while the page waits for the answer (12 s), the dialog leaves no part of
// the page unpainted (the page's block under it shows whole again); answered, the page's change
// after confirm() shows.
// The colour of the block under the dialog in the window program's page, and once it has the answer.
const DIALOG_PAGE_BLOCK = "#3C8A5A";
const DIALOG_PAGE_BLOCK_ANSWERED = "#8A3C5A";
const scriptDialogWindow = () => resolve(REPO_ROOT, process.env.KORVEX_TEST_PROGRAMS_DIR ?? "build/test-asan/test-programs", "script_dialog_window");

for (const [page, background, dark] of [["the login page", "#14181D", true], ["a light page", "#F3F4F5", false]]) {
  test(`the page's confirm over ${page} opens the host's ${dark ? "dark" : "light"} dialog, its text and buttons drawn`, { timeout: 300_000 }, async (t) => {
    if (!existsSync(scriptDialogWindow())) return t.skip(`test program not built: ${scriptDialogWindow()}`);
    const env = { ...process.env, DISPLAY: desktop.display };
    delete env.WEBKIT_DISABLE_DMABUF_RENDERER;
    delete env.NO_AT_BRIDGE;
    const program = spawn(scriptDialogWindow(), [background], { env, stdio: ["pipe", "pipe", "inherit"] });
    const folder = mkdtempSync(join(tmpdir(), "korvex-e2e-dialog-"));
    try {
      let text = "";
      program.stdout.on("data", (chunk) => {
        text += chunk;
      });
      const { id, main, covered } = await new Promise((done, fail) => {
        program.stdout.on("data", () => {
          const dialog = /^dialog (0x[0-9a-f]+)$/m.exec(text);
          const moved = /^moved (0x[0-9a-f]+) (-?\d+) (-?\d+) (\d+) (\d+)$/m.exec(text);
          if (dialog && moved) {
            const [x, y, width, height] = moved.slice(2).map(Number);
            done({ id: dialog[1], main: moved[1], covered: { x, y, width, height } });
          }
        });
        program.on("exit", (code) => fail(new Error(`the window program ended (${code}) before its dialog was painted and moved`)));
      });
      const file = captureWindow(id, join(folder, "dialog.png"), desktop.display);
      const page = captureWindow(main, join(folder, "page.png"), desktop.display);
      keepPictures(`dialog-${dark ? "dark" : "light"}`, [file, page]);
      // What the dialog covered shows the page's block again, not the window's bare colour.
      const block = colourShare(page, covered, DIALOG_PAGE_BLOCK);
      assert.ok(block > 0.99, `the moved dialog left part of the page unpainted: ${(100 * (1 - block)).toFixed(1)}% of where it was`);
      // Answered, the page runs again and its change shows: the view is no longer drawn from the
      // picture it had while the page waited.
      program.stdin.write("answer\n");
      let answered = 0;
      for (const until = Date.now() + PAGE_LOAD.timeoutMs; answered <= 0.99; ) {
        assert.ok(Date.now() < until, `the page's change after the answer never showed (share ${answered.toFixed(2)}; program said: ${text.trim()})`);
        await new Promise((r) => setTimeout(r, 100));
        answered = colourShare(captureWindow(main, join(folder, "answered.png"), desktop.display), covered, DIALOG_PAGE_BLOCK_ANSWERED);
      }
      const size = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ").map(Number);
      const whole = { x: 0, y: 0, width: size[0], height: size[1] };
      const brightness = meanBrightness(file, whole);
      const spread = brightnessSpread(file);
      // One colour all over (an unpainted window) has no spread; text and buttons give some.
      assert.ok(spread > 0.05, `the dialog is one flat colour: spread ${spread.toFixed(3)}, brightness ${brightness.toFixed(2)}`);
      if (dark) assert.ok(brightness < 0.35, `a light dialog over a dark page: ${brightness.toFixed(2)}`);
      else assert.ok(brightness > 0.6, `a dark dialog over a light page: ${brightness.toFixed(2)}`);
    } finally {
      program.kill("SIGTERM");
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
