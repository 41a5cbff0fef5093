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
    const detail = parsed.value?.message ?? text;
    throw new Error(`WebDriver ${method} ${path} -> ${response.status}: ${detail}`);
  }
  return parsed.value;
}

// Starts WebKitWebDriver, then a session that launches the program with `--automation`
// and the given arguments. `env` is added to the driver's (and so the program's) environment.
export async function startApp({ args = [], env = {}, home } = {}) {
  const port = await freePort();
  const ownHome = home ?? mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: {
      ...process.env,
      HOME: ownHome,
      XDG_CONFIG_HOME: join(ownHome, ".config"),
      XDG_DATA_HOME: join(ownHome, ".local/share"),
      XDG_CACHE_HOME: join(ownHome, ".cache"),
      XDG_RUNTIME_DIR: mkdtempSync(join(tmpdir(), "korvex-e2e-run-")),
      WEBKIT_DISABLE_DMABUF_RENDERER: "1",
      NO_AT_BRIDGE: "1",
      ...env,
    },
    stdio: ["ignore", "inherit", "inherit"],
  });
  const base = `http://127.0.0.1:${port}`;
  // Wait until the driver answers its status endpoint.
  for (let attempt = 0; ; attempt++) {
    try {
      await request(base, "GET", "/status", undefined, 2_000);
      break;
    } catch (error) {
      if (attempt > 100) {
        driver.kill("SIGKILL");
        throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      }
      await delay(100);
    }
  }
  let session;
  try {
    session = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: appBinary(), args: ["--automation", ...args] },
        },
      },
    }, 60_000);
  } catch (error) {
    driver.kill("SIGKILL");
    throw error;
  }
  const id = session.sessionId;
  const call = (method, path, body, timeoutMs) => request(base, method, `/session/${id}${path}`, body, timeoutMs);
  return {
    home: ownHome,
    title: () => call("GET", "/title"),
    url: () => call("GET", "/url"),
    execute: (script, scriptArgs = []) => call("POST", "/execute/sync", { script, args: scriptArgs }),
    executeAsync: (script, scriptArgs = []) => call("POST", "/execute/async", { script, args: scriptArgs }),
    windowRect: () => call("GET", "/window/rect"),
    async waitFor(script, { timeoutMs = 20_000 } = {}) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const value = await call("POST", "/execute/sync", { script, args: [] });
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
        if (!home) rmSync(ownHome, { recursive: true, force: true });
      }
    },
  };
}
