// The assistant's tabs in Chromium: the store dialogs and an example prompt reaching the chat,
// the bundled code editor loading with nothing fetched from outside, and the usage CSV download.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startFakePlatform, type FakePlatform } from "../fakes/platform/server";
import { screenshot, usePageBrowser } from "./harness";
import { openConnected, useFakeGateway } from "./assistant-support";

const browser = usePageBrowser();
const gateway = useFakeGateway();
let platform: FakePlatform;
beforeAll(async () => {
  platform = await startFakePlatform();
});
afterAll(() => platform.stop());
beforeEach(() => platform.reset());

async function openTabs(options: { viewport?: { width: number; height: number } } = {}) {
  const opened = await openConnected(browser(), gateway(), { query: `?core=${encodeURIComponent(`${platform.url}/api/v1`)}`, ...options });
  // Only loopback addresses may be reached: anything else is refused and remembered.
  const outside: string[] = [];
  await opened.context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (["127.0.0.1", "localhost"].includes(url.hostname) || url.protocol === "blob:" || url.protocol === "data:") return route.continue();
    outside.push(url.href);
    return route.abort();
  });
  return { ...opened, outside };
}

const tab = (page: Page, name: string) => page.getByRole("tab", { name, exact: true }).click();

describe("stores", () => {
  it("opens a skill's dialog and sends an example prompt to the chat", async () => {
    const { context, page } = await openTabs();
    await page.evaluate(() => {
      (window as unknown as { __filled: unknown[] }).__filled = [];
      window.addEventListener("openclaw:fill-input", (e) => (window as unknown as { __filled: unknown[] }).__filled.push((e as CustomEvent).detail));
    });
    await tab(page, "技能");
    await page.getByTestId("skill-card").filter({ hasText: "SEO 体检" }).getByText("SEO 体检").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("KorVEX 官方").waitFor();
    await screenshot(page, "assistant-skill-dialog");
    await dialog.getByRole("button", { name: "帮我检查首页的 SEO 问题" }).click();
    await page.getByTestId("chat-composer").waitFor();
    await page.waitForFunction(() => (window as unknown as { __filled: unknown[] }).__filled.length === 1);
    expect(await page.evaluate(() => (window as unknown as { __filled: unknown[] }).__filled)).toEqual([{ text: "帮我检查首页的 SEO 问题" }]);
    expect(await page.getByRole("tab", { name: "对话", exact: true }).getAttribute("aria-selected")).toBe("true");
    await context.close();
  });

  it("adds a skill on a host without the sync command, and closes the employee dialog with Escape", async () => {
    const { context, page } = await openTabs();
    await tab(page, "技能");
    await page.getByTestId("skill-card").filter({ hasText: "SEO 体检" }).getByRole("button", { name: "添加", exact: true }).click();
    await page.getByTestId("store-notice").filter({ hasText: "✓ 已添加，新会话生效" }).waitFor();
    await tab(page, "数字员工");
    await page.getByTestId("employee-card").filter({ hasText: "运营专员" }).getByText("运营专员").click();
    await page.getByRole("dialog").getByText("试试这些任务").waitFor();
    await screenshot(page, "assistant-employee-dialog");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await context.close();
  });
});

describe("agent files", () => {
  it("loads the bundled editor with nothing fetched from outside; every key typed on a slowed page is saved", async () => {
    const { context, page, outside } = await openTabs();
    await tab(page, "Agent");
    await page.getByRole("button", { name: "config/tools.json" }).click();
    const editor = page.locator(".monaco-editor");
    await editor.waitFor();
    await page.locator(".monaco-editor .view-lines").filter({ hasText: "shop.read" }).waitFor();
    await editor.click();
    await page.keyboard.press("Control+End");
    // A page slowed down renders behind the keyboard: no key may be lost on the way to the file.
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 8 });
    const typed = "// 已检查 0123456789 abcdefghij klmnopqrst";
    await page.keyboard.type(typed);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.getByRole("button", { name: "已保存", exact: true }).waitFor();
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    const saved = (gateway().state.agentFiles as Record<string, Record<string, string>>).main!["config/tools.json"]!;
    expect(saved.slice(-typed.length)).toBe(typed);
    await screenshot(page, "assistant-agent-editor");
    expect(outside).toEqual([]);
    await context.close();
  });
});

describe("usage", () => {
  it("downloads the calls as CSV", async () => {
    const { context, page } = await openTabs();
    await tab(page, "用量");
    await page.getByTestId("usage-calls").waitFor();
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "CSV" }).click()]);
    expect(download.suggestedFilename()).toMatch(/^openclaw-usage-\d+\.csv$/);
    const path = await download.path();
    const text = (await import("node:fs")).readFileSync(path!, "utf8");
    expect(text.split("\n")[0]).toBe("ts,sessionKey,agent,model,inputTokens,outputTokens,costUsd,latencyMs");
    expect(text).toContain('"agent:writer:direct:""q"", x",writer,"qwen/qwen-max, beta",800,610,0.0049,1430');
    await screenshot(page, "assistant-usage");
    await context.close();
  });
});
