// A folder of the program that another user owns, in the real program: the assistant's start is
// refused, and its screen says so in the interface's words, naming the folder and its owner (not
// "OpenClaw session identity changed", which sent the user to the launcher), with what to do and
// the program's own words. First ~/.korvex, then, after 重试, ~/.korvex/runtime.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chownSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";
import { has, screenshot, settle } from "./webdriver.mjs";

const OTHER_USER = 65534;
const FAILURE = '[data-testid="runtime-failure"]';

test("a folder of the program that another user owns reads true on the assistant's screen", { timeout: 1_200_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  if (process.getuid?.() !== 0) return t.skip("giving a folder to another user needs root");
  const run = await startStandinProgram();
  const { app, home } = run;
  const korvex = join(home, ".korvex");
  const runtime = join(korvex, "runtime");
  const shown = (testId) => app.execute(`return document.querySelector('[data-testid="${testId}"]')?.textContent ?? null`);
  try {
    chownSync(korvex, OTHER_USER, OTHER_USER);
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(FAILURE), { timeoutMs: 300_000 });
    assert.equal(await shown("state-message"), `文件夹 ${korvex} 属于另一个用户（uid ${OTHER_USER}），AI 助手不会在其中读取或写入。`);
    const hint = await shown("failure-hint");
    assert.ok(hint.includes("💡 这个文件夹不属于您"), hint);
    assert.ok(hint.includes(`程序的原话：the launcher's session is not read: ${korvex} is a folder of another user (uid ${OTHER_USER})`), hint);
    assert.equal((await app.execute("return document.body.textContent")).includes("identity changed"), false);
    await settle(app);
    await screenshot(app, "assistant-refused-folder");
    const size = await app.windowRect();
    await app.setWindowRect({ width: 900, height: 560 });
    await settle(app);
    await screenshot(app, "assistant-refused-folder-minimum");
    await app.setWindowRect({ width: size.width, height: size.height });

    // The runtime folder below it is another user's instead: 重试 reads the folders anew.
    chownSync(korvex, 0, 0);
    chownSync(runtime, OTHER_USER, OTHER_USER);
    await app.clickOn('[data-testid="runtime-retry"]');
    const expected = `文件夹 ${runtime} 属于另一个用户（uid ${OTHER_USER}），AI 助手不会在其中读取或写入。`;
    await app.waitFor(`return document.querySelector('[data-testid="state-message"]')?.textContent === ${JSON.stringify(expected)}`, {
      timeoutMs: 300_000,
    });
    await settle(app);
    await screenshot(app, "assistant-refused-runtime-folder");
  } finally {
    chownSync(korvex, 0, 0);
    chownSync(runtime, 0, 0);
    await run.close();
  }
});

// A runtime folder that is no folder (a file in its place, the user's link to a disk not mounted
// now) and a launcher's session file that cannot be read (a byte-order mark before its JSON): the
// assistant's screen names the folder or the file and says what is wrong in the interface's words,
// with what to do, never as a change of user.
const unusable = [
  {
    what: "a file in the runtime folder's place",
    arrange(runtime) {
      rmSync(runtime, { recursive: true, force: true });
      writeFileSync(runtime, "x");
    },
    said: (runtime) => `${runtime} 应当是一个文件夹，但那里不是文件夹（例如是一个文件），AI 助手无法使用它。`,
    hint: "💡 这个文件夹无法使用",
  },
  {
    what: "the runtime folder a link to a disk not mounted",
    arrange(runtime) {
      rmSync(runtime, { recursive: true, force: true });
      symlinkSync("/nonexistent-korvex-disk/runtime", runtime);
    },
    said: (runtime) =>
      `${runtime} 指向 /nonexistent-korvex-disk/runtime，但那里什么也没有（它所在的磁盘可能没有挂载），AI 助手无法使用它。`,
    hint: "💡 这个文件夹无法使用",
  },
  {
    what: "a session file with a byte-order mark",
    arrange(runtime) {
      const file = join(runtime, "korvex-session.json");
      writeFileSync(file, "\ufeff" + readFileSync(file, "utf8"));
    },
    said: (runtime) => `无法读取 KorVEX 启动器的会话文件 ${join(runtime, "korvex-session.json")}：文件开头有字节顺序标记（BOM）。`,
    hint: "💡 会话文件无法读取",
  },
];

for (const c of unusable) {
  test(`${c.what} reads true on the assistant's screen`, { timeout: 900_000 }, async (t) => {
    if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
    const run = await startStandinProgram();
    const { app, home } = run;
    const runtime = join(home, ".korvex", "runtime");
    const shown = (testId) => app.execute(`return document.querySelector('[data-testid="${testId}"]')?.textContent ?? null`);
    try {
      c.arrange(runtime);
      await enterSite(app);
      await enterSection(app, "copilot");
      await app.waitFor(has(FAILURE), { timeoutMs: 300_000 });
      assert.equal(await shown("state-message"), c.said(runtime));
      const hint = await shown("failure-hint");
      assert.ok(hint.includes(c.hint), hint);
      assert.ok(hint.includes("程序的原话："), hint);
      assert.equal((await app.execute("return document.body.textContent")).includes("identity changed"), false);
      await settle(app);
      await screenshot(app, `assistant-unusable-${unusable.indexOf(c)}`);
    } finally {
      await run.close();
    }
  });
}
