// The real program under Xvfb: it starts, shows the embedded front end, and closes cleanly.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { appBinary, captureScreen, startApp, REPO_ROOT } from "./webdriver.mjs";

test("the main window shows the embedded front end", { timeout: 120_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  assert.ok(existsSync(appBinary()), `program not built: ${appBinary()}`);
  const app = await startApp();
  try {
    await app.waitFor("return document.readyState === 'complete' && document.title");
    assert.equal(await app.title(), "KorVEX Site");
    assert.match(await app.url(), /^korvex:\/\/localhost\//);
    if (process.env.KORVEX_E2E_SCREENSHOTS) {
      const dir = join(REPO_ROOT, "tests/e2e/.artifacts");
      mkdirSync(dir, { recursive: true });
      await app.waitFor("return !!document.querySelector('input')").catch(() => {});
      // Two animation frames: the login form is in the document, now let it reach the screen.
      await app.executeAsync("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()))").catch(() => {});
      captureScreen(join(dir, "main-window.png"));
    }
  } finally {
    await app.close();
  }
});
