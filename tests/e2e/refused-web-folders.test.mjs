// The app's data or cache folder given to another user before the start, in the real program: the
// web view keeps the page's data in memory only for the run, and the window says so once, in the
// interface's words, with the folder, its owner and what is not kept after the run; a settings save
// refused for the data folder says the folder and its owner in Chinese too, never the host's English.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chownSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { startStandinProgram } from "./standins.mjs";
import { has, screenshot, settle } from "./webdriver.mjs";

const OTHER_USER = 65534;
const DASHBOARD = '[data-testid="site-manage-btn"]';

const cases = [
  { which: "data", folder: ".local/share/com.korvex.site", settingsRefused: true },
  { which: "cache", folder: ".cache/com.korvex.site", settingsRefused: false },
];

for (const { which, folder: relative, settingsRefused } of cases) {
  test(`the ${which} folder of another user: the window says the page's data is not kept, once`, { timeout: 900_000 }, async (t) => {
    if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
    if (process.getuid?.() !== 0) return t.skip("giving a folder to another user needs root");
    const home = mkdtempSync(join(tmpdir(), "korvex-web-folders-"));
    const folder = join(home, relative);
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    chownSync(folder, OTHER_USER, OTHER_USER);
    const run = await startStandinProgram({ home });
    const { app } = run;
    const toasts = () => app.execute(`return [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent)`);
    const told = `本次运行中，KorVEX Site 无法把网页数据保存在磁盘上：文件夹 ${folder} 属于另一个用户（uid ${OTHER_USER}）。关闭程序后，这次的登录状态、助手的草稿和待发送的消息等网页数据都不会保留。`;
    try {
      await app.waitFor(has(DASHBOARD), { timeoutMs: 120_000 });
      await app.waitFor(`return [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent === ${JSON.stringify(told)})`, {
        timeoutMs: 60_000,
      });
      if (settingsRefused) {
        // The sign-in's own save was refused: said with the folder and its owner in Chinese.
        const refused = `设置未能保存：文件夹 ${folder} 属于另一个用户（uid ${OTHER_USER}）`;
        await app.waitFor(`return [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent === ${JSON.stringify(refused)})`, {
          timeoutMs: 60_000,
        });
      }
      assert.equal((await app.execute("return document.body.textContent")).includes("another user"), false);
      await settle(app);
      await screenshot(app, `refused-${which}-folder`);
      const size = await app.windowRect();
      await app.setWindowRect({ width: 900, height: 560 });
      await settle(app);
      await screenshot(app, `refused-${which}-folder-minimum`);
      await app.setWindowRect({ width: size.width, height: size.height });

      // The page loaded again in the same run: not told a second time.
      await app.execute("location.reload()");
      await app.waitFor(has(DASHBOARD), { timeoutMs: 120_000 });
      await settle(app);
      assert.equal((await toasts()).filter((text) => text === told).length, 0);
    } finally {
      chownSync(folder, 0, 0);
      await run.close();
      rmSync(home, { recursive: true, force: true });
    }
  });
}
