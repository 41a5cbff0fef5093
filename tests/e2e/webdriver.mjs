// A small WebDriver client for the real korvex-site program, driven through WebKitWebDriver.
// Every request has a timeout, so a program that fails to start fails the test instead of hanging.
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const REPO_ROOT = resolve(new URL("../..", import.meta.url).pathname);

export function appBinary() {
  return process.env.KORVEX_APP_BINARY ?? join(REPO_ROOT, "build/test-asan/src/korvex-site");
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A picture of the whole X screen (the WebDriver screenshot of a WebKitGTK view can stall under Xvfb).
export function captureScreen(file) {
  execFileSync("import", ["-window", "root", file], { timeout: 20_000 });
}

/** A script for `waitFor`/`execute` that answers whether an element matches `css`. */
export const has = (css) => `return !!document.querySelector(${JSON.stringify(css)})`;

/**
 * Waits until the page is still: web fonts loaded, finite animations finished (or five
 * seconds passed, for one that never ends), then two animation frames drawn.
 */
export async function settle(app) {
  await app.executeAsync(`const done = arguments[arguments.length - 1];
    const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
    document.fonts.ready.then(() => {
      const started = performance.now();
      const check = () => {
        const running = document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
        if (running.length === 0 || performance.now() - started > 5000) frames();
        else setTimeout(check, 50);
      };
      check();
    });`);
}

/** A picture of the screen for a person to look at, when KORVEX_SCREENSHOTS names a folder. */
export async function screenshot(app, name) {
  const folder = process.env.KORVEX_SCREENSHOTS;
  if (!folder) return;
  // Two animation frames, so that what the page last changed is on the screen.
  await app.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  captureScreen(join(folder, `${name}.png`));
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

async function request(base, method, path, body, timeoutMs = 30_000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const detail = [parsed.value?.error, parsed.value?.message].filter(Boolean).join(": ") || text;
    throw new Error(`WebDriver ${method} ${path} -> ${response.status}: ${detail}`);
  }
  return parsed.value;
}

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const locator = (selector) => (selector.startsWith("/") ? { using: "xpath", value: selector } : { using: "css selector", value: selector });
// WebDriver key codes: a modifier stays pressed until the release key.
export const KEY = { release: "\uE000", control: "\uE009", delete: "\uE017", enter: "\uE007", escape: "\uE00C" };

// Starts WebKitWebDriver (with `extraArgs`) and waits until it answers.
async function startDriver(extraArgs, env) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", ...extraArgs], {
    env,
    stdio: ["ignore", "inherit", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  // Wait until the driver answers its status endpoint.
  for (let attempt = 0; ; attempt++) {
    try {
      await request(base, "GET", "/status", undefined, 2_000);
      return { driver, base };
    } catch (error) {
      if (attempt > 100) {
        driver.kill("SIGKILL");
        throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      }
      await delay(100);
    }
  }
}

// Starts WebKitWebDriver, then a session that launches the program with `--automation`
// and the given arguments. `env` is added to the driver's (and so the program's) environment;
// `binary` is the program to start (default: appBinary()).
export async function startApp({ args = [], env = {}, home, binary = appBinary() } = {}) {
  const ownHome = home ?? mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const { driver, base } = await startDriver([], {
    ...process.env,
    HOME: ownHome,
    XDG_CONFIG_HOME: join(ownHome, ".config"),
    XDG_DATA_HOME: join(ownHome, ".local/share"),
    XDG_CACHE_HOME: join(ownHome, ".cache"),
    XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), "korvex-e2e-run-")),
    WEBKIT_DISABLE_DMABUF_RENDERER: "1",
    NO_AT_BRIDGE: "1",
    ...env,
  });
  let session;
  try {
    session = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
        },
      },
    }, 60_000);
  } catch (error) {
    driver.kill("SIGKILL");
    throw error;
  }
  return sessionApi({ base, id: session.sessionId, driver, home: ownHome, removeHome: !home });
}

// A second session on a program that runs already (started with automation), through the
// inspector address its driver gave it ("127.0.0.1:<port>", its WEBKIT_INSPECTOR_SERVER).
export async function attachApp(target) {
  const { driver, base } = await startDriver([`--target=${target}`], process.env);
  let session;
  try {
    session = await request(base, "POST", "/session", { capabilities: {} }, 60_000);
  } catch (error) {
    driver.kill("SIGKILL");
    throw error;
  }
  return sessionApi({ base, id: session.sessionId, driver, home: undefined, removeHome: false });
}

function sessionApi({ base, id, driver, home, removeHome }) {
  const call = (method, path, body, timeoutMs) => request(base, method, `/session/${id}${path}`, body, timeoutMs);
  return {
    home,
    /** The driver's process id (the program is its child). */
    driverPid: driver.pid,
    title: () => call("GET", "/title"),
    url: () => call("GET", "/url"),
    execute: (script, scriptArgs = []) => call("POST", "/execute/sync", { script, args: scriptArgs }),
    executeAsync: (script, scriptArgs = []) => call("POST", "/execute/async", { script, args: scriptArgs }),
    windowRect: () => call("GET", "/window/rect"),
    setWindowRect: (rect) => call("POST", "/window/rect", rect),
    /** The first element matching the selector (WebDriver fails when there is none): CSS, or XPath when it starts with "/". */
    findElement: async (selector) => (await call("POST", "/element", locator(selector)))[ELEMENT_KEY],
    click: (element) => call("POST", `/element/${element}/click`, {}),
    /** Scrolls the first element matching the selector (as for findElement) into view and clicks it. */
    async clickOn(selector) {
      const element = (await call("POST", "/element", locator(selector)))[ELEMENT_KEY];
      await call("POST", "/execute/sync", { script: "arguments[0].scrollIntoView({ block: 'center' })", args: [{ [ELEMENT_KEY]: element }] });
      return call("POST", `/element/${element}/click`, {});
    },
    clear: (element) => call("POST", `/element/${element}/clear`, {}),
    /** Types the text into the element, key by key. */
    type: (element, text) => call("POST", `/element/${element}/value`, { text }),
    /** An element that a script returned, as an id for click/clear/type. */
    elementOf: (value) => (value && typeof value === "object" ? value[ELEMENT_KEY] : undefined),
    /** Presses and releases Shift as the user's key press (WebKit then asks the page to answer). */
    pressKey: () => call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "\uE008" }, { type: "keyUp", value: "\uE008" }] }],
    }),
    /** Commands go to the frame of this element (an id), or to the top page again with null. */
    switchToFrame: (element) => call("POST", "/frame", { id: element === null ? null : { [ELEMENT_KEY]: element } }),
    alertText: () => call("GET", "/alert/text"),
    acceptAlert: () => call("POST", "/alert/accept", {}),
    dismissAlert: () => call("POST", "/alert/dismiss", {}),
    /** The WebKitWebDriver process (the program is its child). */
    driverPid: driver.pid,
    async waitFor(script, { timeoutMs = 20_000, args = [] } = {}) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        let value;
        try {
          value = await call("POST", "/execute/sync", { script, args });
        } catch (error) {
          // A page that navigates away (a sign-out, say) ends the script: ask the next page.
          if (!/no such frame|before the unload event/.test(error.message)) throw error;
        }
        if (value) return value;
        if (Date.now() > until) throw new Error(`condition not met: ${script}`);
        await delay(100);
      }
    },
    async close() {
      try {
        await request(base, "DELETE", `/session/${id}`, undefined, 15_000);
      } finally {
        driver.kill("SIGTERM");
        if (removeHome) rmSync(home, { recursive: true, force: true });
      }
    },
  };
}

// The login page's field for a label ("公司名称", "用户名", "密码"), found through its <label>.
const FIELD_BY_LABEL = `
  const label = [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === arguments[0]);
  const id = label && (label.htmlFor || label.getAttribute("for"));
  return (id && document.getElementById(id)) || (label && label.parentElement.querySelector("input")) || null;`;

// What the page shows after a sign-in: the application shell, the access gate's refusal, or
// the login page's error line.
const SIGN_IN_OUTCOME = `
  if (document.querySelector('[data-testid="avatar-button"]')) return { outcome: "app" };
  const status = document.querySelector('[role="status"]');
  if (status && status.textContent.includes("无法进入此应用")) return { outcome: "refused", text: status.textContent };
  const error = document.querySelector('[data-testid="login-error"]');
  if (error && error.textContent.trim()) return { outcome: "error", text: error.textContent.trim() };
  return null;`;

/**
 * Signs in through the login page of a started program, key by key. The question whether to
 * save the password on this device is answered with `savePassword` (default no). Resolves to
 * "app" (the application shell is shown) or "refused" (the product access gate refused the
 * user); a login error rejects with its text.
 */
export async function signIn(app, { company, username, password }, { savePassword = false, timeoutMs = 60_000 } = {}) {
  await app.waitFor("return !!document.querySelector('[data-testid=\"login-submit\"]')", { timeoutMs });
  for (const [label, value] of [["公司名称", company], ["用户名", username], ["密码", password]]) {
    // Waited for: a sign-out shows the login page and may then load it once more.
    const element = app.elementOf(
      await app.waitFor(FIELD_BY_LABEL, { args: [label], timeoutMs }).catch(() => null),
    );
    if (!element) throw new Error(`login page has no field "${label}"`);
    // Select all, then delete and type: replaces whatever the login history filled in. (Two
    // calls: the driver drops what follows a modifier's release within one.)
    await app.type(element, `${KEY.control}a`);
    await app.type(element, `${KEY.delete}${value}`);
    const typed = await app.execute("return arguments[0].value", [{ [ELEMENT_KEY]: element }]);
    if (typed !== value) throw new Error(`login field "${label}" holds ${JSON.stringify(typed)} after typing`);
  }
  await app.execute(
    `const answer = arguments[0], original = window.confirm;
     window.confirm = (message) => { window.confirm = original; return answer; };`,
    [savePassword],
  );
  await app.click(await app.findElement('[data-testid="login-submit"]'));
  const result = await app.waitFor(SIGN_IN_OUTCOME, { timeoutMs });
  if (result.outcome === "error") throw new Error(`sign-in failed: ${result.text}`);
  return result.outcome;
}

/**
 * Signs out from the access gate's refusal ("退出当前账号") and resolves once the login page has
 * been loaded anew: the sign-out shows the login page at once and loads "/login" again when the
 * platform has answered, so fields found before that load would be gone when typed into. The old
 * document is marked, and the wait ends on a document without the mark whose load is complete.
 */
export async function signOutFromGate(app, { timeoutMs = 60_000 } = {}) {
  const button = "//button[contains(., '退出当前账号')]";
  await app.waitFor("return [...document.querySelectorAll('button')].some((b) => b.textContent.includes('退出当前账号'))", { timeoutMs });
  await app.execute("window.__korvexBeforeSignOut = true");
  await app.clickOn(button);
  await app.waitFor("return !window.__korvexBeforeSignOut && document.readyState === 'complete'", { timeoutMs });
}
