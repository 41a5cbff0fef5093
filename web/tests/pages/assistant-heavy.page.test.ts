// Heavy replies in Chromium against the fake gateway: a reply of any size is drawn within its
// bounds (a page of it, lists no deeper than the bound, a table's first rows, a code block's
// first lines, a large diagram as its source), the rest on demand through "显示更多", which the
// keyboard reaches and presses; a long streamed reply parses only its end, and opening its
// session again parses one page of it. Every other text, list and value a frame may carry, in
// the chat and in the other tabs, is drawn within the same bounds whatever its size (30 MiB in
// one text, a million small items, nesting as deep as a frame may go, 10 MB of arguments), and
// the page answers; a frame beyond the parse bounds is refused with its reason.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { replyEvents, playEvents } from "../fakes/gateway/chat-streams.mjs";
import { codeBlockText, deepValue, diagramText, hugeArgs, hugeLine, hugeOutput, manyItems, nestedListText, streamedText, tableText } from "../fakes/gateway/heavy-replies.mjs";
import { GatewayError, type FakeGateway } from "../fakes/gateway/server.mjs";
import { TOO_DEEP, TOO_MANY_NAMES } from "../../src/features/assistant/gateway/frames";
import { NAME_CHARS, NOTICE_CHARS, PAGE_ITEMS, TEXT_PAGE_CHARS } from "../../src/features/assistant/gateway-text/text-bounds";
import { messagePieces } from "../../src/features/assistant/chat/render/markdown/message-pieces";
import { CODE_PAGE_CHARS, CODE_PAGE_LINES, textPage } from "../../src/features/assistant/chat/render/markdown/render-bounds";
import { openConnected, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const MAIN = "agent:main:main";
const OTHER = "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a002";
// The bounds as the reply shows them (render-bounds.ts): a page of 16,000 characters and 200 table rows, lists 8 deep, code 200 lines.
const PAGE_CHARS = 16_000;
const PIECE_CHARS = 4_000;
// The page tests run React's development build, which takes its time over a long stream on a busy machine.
const LONG_WAIT_MS = 150_000;

/** Counts each piece of markdown the chat parses, from before the page loads. */
async function countParses(page: Page) {
  await page.addInitScript(() => {
    const parsed = { pieces: 0, chars: 0 };
    Object.assign(window, { __parsed: parsed, __openclawParseProbe: (chars: number) => ((parsed.pieces += 1), (parsed.chars += chars)) });
  });
}
const parsed = (page: Page) => page.evaluate(() => ({ ...(window as unknown as { __parsed: { pieces: number; chars: number } }).__parsed }));
const resetParsed = (page: Page) => page.evaluate(() => Object.assign((window as unknown as { __parsed: object }).__parsed, { pieces: 0, chars: 0 }));

/** Waits until every piece of a reply's markdown is drawn (the pieces after the first follow one a task). */
const drawn = (page: Page, id: string) =>
  page.waitForFunction(
    (messageId) => document.querySelector(`[data-message-id="${messageId}"] [data-testid="markdown"]`)?.getAttribute("data-pieces-waiting") === "0",
    id,
    { timeout: LONG_WAIT_MS },
  );

/** The reply's drawn structure: its text, elements, deepest list, table rows, code lines and the "more" line. */
function replyStructure(page: Page, id: string) {
  return page.evaluate((messageId) => {
    const reply = document.querySelector(`[data-message-id="${messageId}"]`)!;
    const body = reply.querySelector('[data-testid="markdown"]')!;
    let deepest = 0;
    for (const list of body.querySelectorAll("ul, ol")) {
      let depth = 0;
      for (let el: Element | null = list; el && el !== body; el = el.parentElement) if (el.matches("ul, ol")) depth += 1;
      deepest = Math.max(deepest, depth);
    }
    // Highlighted lines are blocks of their own; plain code is text with line breaks.
    const codeLines = [...body.querySelectorAll('[data-testid="code-block"] code')].map(
      (code) => code.querySelectorAll(":scope > span.block").length || code.textContent!.split("\n").length,
    );
    return {
      chars: body.textContent!.length,
      elements: body.querySelectorAll("*").length,
      // The highlighter's coloured spans among them: how a line splits into them depends on the machine's
      // speed (a line that takes the highlighter too long keeps the rest of it in one colour).
      tokens: body.querySelectorAll('pre[data-highlighted="true"] code *').length,
      deepest,
      plain: body.querySelectorAll('[data-testid="markdown-plain"]').length,
      rows: body.querySelectorAll("tbody tr").length,
      codeLines,
      highlighted: body.querySelectorAll('pre[data-highlighted="true"]').length,
      more: [...reply.querySelectorAll('[data-testid="show-more-count"]')].map((el) => el.textContent),
      largeDiagrams: body.querySelectorAll('[data-testid="mermaid-large"]').length,
      diagrams: body.querySelectorAll('[data-testid="mermaid-diagram"] img').length,
    };
  }, id);
}

/** The structure with the highlighter's spans left out of the element count. */
const withoutTokens = ({ elements, tokens, ...rest }: Awaited<ReturnType<typeof replyStructure>>) => ({ ...rest, elements: elements - tokens });

const loadedFiles = (page: Page) => page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname.split("/").pop()!));

describe("a heavy reply", () => {
  it.each([
    {
      name: "4.7 MB of ordinary markdown",
      text: streamedText,
      check: (s: Awaited<ReturnType<typeof replyStructure>>, text: string) => {
        expect(s.chars).toBeLessThan(PAGE_CHARS + PIECE_CHARS);
        expect(s.chars).toBeGreaterThan(PAGE_CHARS / 2);
        expect(s.elements).toBeLessThan(2_000);
        expect(s.more).toHaveLength(1);
        expect(Number(s.more[0]!.replace(/\D/g, ""))).toBeGreaterThan(text.length - PAGE_CHARS - 2 * PIECE_CHARS);
      },
    },
    {
      name: "a code block of 1.25 MB",
      text: codeBlockText,
      check: (s: Awaited<ReturnType<typeof replyStructure>>, text: string) => {
        // A page of code: 200 lines or 12,000 characters, whichever ends first.
        const code = text.split("```ts\n")[1].split("\n```")[0];
        const page = textPage(code, 1, CODE_PAGE_CHARS, CODE_PAGE_LINES);
        expect(s.codeLines).toEqual([page.shown.split("\n").length]);
        expect(s.highlighted).toBe(1);
        expect(s.more).toEqual([`还有 ${page.hiddenLines.toLocaleString("zh-CN")} 行未显示`]);
      },
    },
    {
      name: "a list nested 1,000 levels",
      text: () => nestedListText(1000),
      check: (s: Awaited<ReturnType<typeof replyStructure>>) => {
        expect(s.deepest).toBe(8);
        expect(s.plain).toBeGreaterThan(0);
        expect(s.elements).toBeLessThan(200);
        expect(s.more).toHaveLength(1);
      },
    },
    {
      name: "a table of 3,000 rows",
      text: () => tableText(3000),
      check: (s: Awaited<ReturnType<typeof replyStructure>>) => {
        expect(s.rows).toBe(200);
        expect(s.more).toHaveLength(1);
      },
    },
    {
      name: "a diagram of 3,000 edges",
      text: () => diagramText(3000),
      check: (s: Awaited<ReturnType<typeof replyStructure>>) => {
        expect(s.largeDiagrams).toBe(1);
        expect(s.diagrams).toBe(0);
      },
    },
  ])("$name is drawn within its bounds", async ({ name, text, check }) => {
    const reply = text();
    gateway().state.histories[MAIN] = [
      { id: "u1", role: "user", content: name },
      { id: "a1", role: "assistant", content: reply },
    ];
    const { context, page } = await openConnected(browser(), gateway());
    await drawn(page, "a1");
    if (name.startsWith("a code block")) await page.locator('[data-message-id="a1"] pre[data-highlighted="true"]').waitFor();
    check(await replyStructure(page, "a1"), reply);
    if (name.startsWith("a diagram")) {
      // Not drawn, and the diagram library not even loaded.
      expect((await loadedFiles(page)).filter((file) => file.startsWith("mermaid.core"))).toEqual([]);
      expect(await page.getByTestId("mermaid-large").innerText()).toContain("图表较大（3,001 行），未自动绘制");
    }
    await screenshot(page, `heavy-${name.replace(/[^a-z0-9]+/gi, "-")}`);
    await context.close();
  }, 180_000);

  it("draws the next page with the keyboard: Tab reaches 显示更多, Enter and Space press it", async () => {
    const reply = tableText(3000);
    gateway().state.histories[MAIN] = [{ id: "a1", role: "assistant", content: reply }];
    const { context, page } = await openConnected(browser(), gateway());
    const more = page.locator('[data-message-id="a1"]').getByRole("button", { name: "显示更多" });
    await more.waitFor();
    // Backwards from the composer, past the reply's actions, the keyboard reaches the "more" button.
    await page.getByTestId("composer-input").focus();
    for (let i = 0; i < 40 && !(await more.evaluate((el) => el === document.activeElement)); i += 1) await page.keyboard.press("Shift+Tab");
    expect(await more.evaluate((el) => el === document.activeElement)).toBe(true);

    const count = () => page.locator('[data-message-id="a1"] [data-testid="show-more-count"]').innerText();
    const before = await count();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll('[data-message-id="a1"] tbody tr').length === 400);
    expect(await count()).not.toBe(before);
    // The button stays where it was, focused, for the next page.
    expect(await more.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press(" ");
    await page.waitForFunction(() => document.querySelectorAll('[data-message-id="a1"] tbody tr').length === 600);
    await screenshot(page, "heavy-table-more");
    await context.close();
  });

  it("draws a large diagram when asked", async () => {
    const source = ["flowchart TD", ...Array.from({ length: 320 }, (_, i) => `  n${i} --> n${i + 1}`)].join("\n");
    gateway().state.histories[MAIN] = [{ id: "a1", role: "assistant", content: `流程：\n\n\`\`\`mermaid\n${source}\n\`\`\`` }];
    const { context, page } = await openConnected(browser(), gateway());
    const draw = page.getByRole("button", { name: "绘制图表" });
    await draw.focus();
    await page.keyboard.press("Enter");
    await page.locator('[data-message-id="a1"] [data-testid="mermaid-diagram"] img').waitFor({ timeout: 60_000 });
    expect(await page.getByTestId("mermaid-large").count()).toBe(0);
    await context.close();
  });

  it("parses only the end of a long reply as it streams, and one page of it when its session is opened again", async () => {
    // As the reply shows it: trimmed.
    const text = streamedText().slice(0, 400_000).trim();
    const { context, page } = await openConnected(browser(), gateway());
    await countParses(page);
    await page.reload();
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await page.getByTestId("chat-empty-state").waitFor();

    const events = replyEvents({ sessionKey: MAIN, runId: "r-long", text, deltas: 48, lifecycle: false });
    expect(await playEvents(gateway(), events, { intervalMs: 20 }).done).toBe(true);
    // The whole text is in once the count of what is left is that of the whole text.
    const left = `还有 ${messagePieces(text).hiddenChars.toLocaleString("zh-CN")} 字符未显示`;
    await page.locator('[data-message-id="m_r-long"] [data-testid="show-more-count"]').filter({ hasText: left }).waitFor({ timeout: LONG_WAIT_MS });
    await page.waitForFunction(() => !document.querySelector('[data-message-id="m_r-long"] [data-testid="caret"]'), undefined, { timeout: LONG_WAIT_MS });
    await drawn(page, "m_r-long");
    const streamed = await replyStructure(page, "m_r-long");
    // Parsing the whole text on every step would parse 48 × 200,000 characters on average: each piece of the
    // page is parsed once, and the last ones again only while they grow (twice over, as the test page's
    // strict mode renders everything twice in React's development build).
    const pageOfMarkdown = messagePieces(text).pieces.reduce((sum, piece) => sum + (piece.kind === "markdown" ? piece.text.length : 0), 0);
    expect((await parsed(page)).chars).toBeLessThan(2 * 3 * PAGE_CHARS);

    gateway().state.histories[MAIN] = [{ id: "m_r-long", runId: "r-long", role: "assistant", content: text }];
    await page.locator(`[data-testid="conversation-row"][data-session-key="${OTHER}"]`).click();
    await page.getByTestId("chat-empty-state").waitFor();
    await resetParsed(page);
    await page.locator(`[data-testid="conversation-row"][data-session-key="${MAIN}"]`).click();
    await page.locator('[data-message-id="m_r-long"] [data-testid="show-more-count"]').filter({ hasText: left }).waitFor({ timeout: LONG_WAIT_MS });
    await drawn(page, "m_r-long");
    // Opened again: the pieces of one page are parsed once each (rendered twice by strict mode), and it shows what the stream showed.
    const reopened = (await parsed(page)).chars;
    expect(reopened).toBeGreaterThanOrEqual(pageOfMarkdown);
    expect(reopened).toBeLessThanOrEqual(2 * pageOfMarkdown);
    expect(withoutTokens(await replyStructure(page, "m_r-long"))).toEqual(withoutTokens(streamed));
    await context.close();
  }, 400_000);
});

// ---------------------------------------------------------------------------------------------
// What any frame may carry, drawn within bounds.

const MIB = 1024 * 1024;
/** What the whole page may hold in its markup (text and attributes) at once: far below any frame it was sent. */
const PAGE_MARKUP_MAX = 5_000_000;
/** A page of text and the line under it. */
const PAGE_AND_MORE = TEXT_PAGE_CHARS + 40;

interface Bound {
  /** The element drawn (the first match). */
  css: string;
  /** The most characters of text it may hold. */
  maxChars?: number;
  /** Its entries (inside it): exactly `count` (a page of them when there are more), or at most `max` (a list that draws only what is in view). */
  items?: { css: string; count?: number; max?: number };
  /** A text it shows. */
  text?: string;
}

interface FrameCase {
  name: string;
  /** Before the page opens: the gateway's state and handlers. */
  prepare?: (g: FakeGateway) => void;
  /** On the open page, before what is drawn is looked at: a tab, a panel, a press; events pushed. */
  act?: (page: Page, g: FakeGateway) => Promise<void>;
  bounds: Bound[];
  /** The element whose "显示更多" draws the next page, and what grows then (entries or text). */
  more?: { scope: string; items?: string };
}

const tab = (name: string) => (page: Page) => page.getByRole("tab", { name, exact: true }).click();
const press = (page: Page, css: string) => page.locator(css).first().click();
const replyRun = (g: FakeGateway, options: Parameters<typeof replyEvents>[0]) => playEvents(g, replyEvents(options)).done.then(() => undefined);
/** A tool of the main session's run, its card drawn and opened. */
const toolCase = (tool: { name: string; args?: unknown; result?: unknown }) => async (page: Page, g: FakeGateway) => {
  await replyRun(g, { sessionKey: MAIN, runId: "r-tool", text: "完成。", deltas: 1, tools: [{ id: "t1", ...tool }] });
  // Opened once the reply is in: a message listed before the card moves it, and a card that moves is drawn anew, closed.
  await page.locator('[data-message-id="m_r-tool"]').filter({ hasText: "完成。" }).waitFor({ timeout: LONG_WAIT_MS });
  await page.getByTestId("tool-card").filter({ has: page.locator('[aria-label="success"]') }).waitFor({ timeout: LONG_WAIT_MS });
  await page.getByTestId("tool-chip").click();
};

const chatCases: FrameCase[] = [
  {
    name: "a side result of 30 MiB of text",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "export.orders", result: hugeOutput() }),
    bounds: [{ css: '[data-testid="side-result-text"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result of 30 MiB in one line",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "export.orders", result: hugeLine() }),
    bounds: [{ css: '[data-testid="side-result-text"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result of 30 MiB of markdown",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "export.orders", result: `# 导出\n\n${hugeOutput()}` }),
    bounds: [{ css: '[data-testid="side-result"] [data-testid="markdown"]', maxChars: PAGE_CHARS + PIECE_CHARS }],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result that is a JSON value of 10 MB",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "import.rows", result: hugeArgs() }),
    bounds: [{ css: '[data-testid="side-result-text"]', maxChars: TEXT_PAGE_CHARS, text: '"sku": "SKU-0000000"' }],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result nested as deep as a frame may go",
    // The frame, its payload and 998 lists: 1,000 levels.
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "deep", result: deepValue(998) }),
    bounds: [{ css: '[data-testid="side-result-text"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result's error of 30 MiB and a tool name of 10 MiB",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: hugeLine(10 * MIB), result: "", error: hugeOutput(20 * MIB) }),
    bounds: [
      { css: '[data-testid="side-result-error"]', maxChars: TEXT_PAGE_CHARS },
      { css: '[data-testid="side-result-name"]', maxChars: NAME_CHARS + 1 },
    ],
    more: { scope: '[data-testid="side-result"]' },
  },
  {
    name: "a side result of 30 MiB while a reply streams",
    act: async (page, g) => {
      const stream = playEvents(g, replyEvents({ sessionKey: MAIN, runId: "r-live", text: streamedText().slice(0, 60_000), deltas: 30 }), { intervalMs: 20 });
      await page.locator('[data-message-id="m_r-live"]').waitFor();
      g.push("chat.side_result", { sessionKey: MAIN, toolName: "export.orders", result: hugeOutput() });
      expect(await stream.done).toBe(true);
      await page.waitForFunction(() => !document.querySelector('[data-message-id="m_r-live"] [data-testid="caret"]'));
    },
    bounds: [
      { css: '[data-testid="side-result-text"]', maxChars: TEXT_PAGE_CHARS },
      { css: '[data-message-id="m_r-live"] [data-testid="markdown"]', maxChars: PAGE_CHARS + PIECE_CHARS },
    ],
  },
  {
    name: "a tool result of 30 MiB, shown whole",
    act: async (page, g) => {
      await toolCase({ name: "export.orders", args: { format: "csv" }, result: hugeOutput() })(page, g);
      await page.getByRole("button", { name: "原始输出" }).click();
    },
    bounds: [{ css: '[data-testid="tool-result-text"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-testid="tool-card"]' },
  },
  {
    name: "a tool result of a million items",
    act: toolCase({ name: "orders.ids", result: manyItems(1_000_000, (i) => i) }),
    bounds: [{ css: '[data-testid="tool-result-text"]', maxChars: 1_300, text: "... [还有 " }],
  },
  {
    name: "tool arguments of 10 MB",
    act: toolCase({ name: "import.rows", args: hugeArgs(), result: "已导入" }),
    bounds: [{ css: '[data-testid="tool-args"]', maxChars: TEXT_PAGE_CHARS, text: '"query": "导入春季新品库存"' }],
    more: { scope: '[data-testid="tool-card"]' },
  },
  {
    name: "tool arguments nested as deep as a frame may go",
    // The frame, its payload, its data and 997 lists: 1,000 levels.
    act: toolCase({ name: "deep.args", args: deepValue(997), result: "ok" }),
    bounds: [{ css: '[data-testid="tool-args"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-testid="tool-card"]' },
  },
  {
    name: "a tool name of 30 MiB",
    act: async (_page, g) => replyRun(g, { sessionKey: MAIN, runId: "r-name", text: "完成。", deltas: 1, tools: [{ id: "t1", name: hugeLine(), result: "ok" }] }),
    bounds: [{ css: '[data-testid="tool-chip-name"]', maxChars: NAME_CHARS + 1 }],
  },
  {
    name: "a user's message of 30 MiB",
    prepare: (g) => void (g.state.histories[MAIN] = [{ id: "u1", role: "user", content: hugeOutput() }]),
    bounds: [{ css: '[data-message-id="u1"] [data-testid="bubble"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-message-id="u1"]' },
  },
  {
    name: "an error message of 30 MiB",
    act: async (_page, g) => g.push("chat", { sessionKey: MAIN, runId: "r-err", seq: 1, state: "error", errorMessage: hugeOutput() }),
    bounds: [{ css: '[data-testid="message-error"]', maxChars: PAGE_AND_MORE }],
    more: { scope: '[data-testid="message-error"]' },
  },
  {
    name: "thinking of 30 MiB",
    prepare: (g) => void (g.state.histories[MAIN] = [{ id: "a1", role: "assistant", content: [{ type: "thinking", thinking: hugeOutput() }, { type: "text", text: "答" }] }]),
    act: (page) => press(page, '[data-message-id="a1"] [data-testid="thinking-block"] button'),
    bounds: [{ css: '[data-testid="thinking-text"]', maxChars: PAGE_AND_MORE }],
    more: { scope: '[data-testid="thinking-block"]' },
  },
  {
    name: "a reply of 30 MiB of think tags never closed",
    // 30 MiB as written; escaped in its frame ("\\n"), just under the frame's 32 MiB.
    prepare: (g) => void (g.state.histories[MAIN] = [{ id: "a1", role: "assistant", content: "<think>\n".repeat(Math.floor((30 * MIB) / 9)) }]),
    bounds: [{ css: '[data-message-id="a1"] [data-testid="markdown"]', maxChars: PAGE_CHARS + PIECE_CHARS }],
  },
  {
    name: "a reply of 30 MiB in one line",
    prepare: (g) => void (g.state.histories[MAIN] = [{ id: "a1", role: "assistant", content: hugeLine() }]),
    bounds: [{ css: '[data-message-id="a1"] [data-testid="markdown"]', maxChars: PAGE_CHARS + PIECE_CHARS }],
    more: { scope: '[data-message-id="a1"]' },
  },
  {
    name: "a history of a million messages",
    prepare: (g) => void (g.state.histories[MAIN] = manyItems(1_000_000, (i) => ({ content: `第 ${i + 1} 条` }))),
    // The list opens at its end, and draws only what is in view of the last 200.
    bounds: [{ css: '[data-testid="chat-message-view"]', text: "第 1000000 条", items: { css: "[data-message-id]", max: PAGE_ITEMS + 1 } }],
  },
  {
    name: "a message edited to 30 MiB",
    prepare: (g) => void (g.state.histories[MAIN] = [{ id: "u1", role: "user", content: "原文" }]),
    act: async (page, g) => {
      await page.locator('[data-message-id="u1"]').waitFor();
      g.push("message.edited", { sessionKey: MAIN, messageId: "u1", newContent: hugeOutput() });
      await page.locator('[data-message-id="u1"] [data-testid="bubble"]').filter({ hasText: "第 1 行" }).waitFor();
    },
    bounds: [{ css: '[data-message-id="u1"] [data-testid="bubble"]', maxChars: TEXT_PAGE_CHARS }],
    more: { scope: '[data-message-id="u1"]' },
  },
  {
    name: "a model fallback with a 10 MiB model name, reason and attempts",
    act: async (_page, g) =>
      g.push("agent", {
        runId: "r-fb",
        seq: 1,
        stream: "fallback",
        sessionKey: MAIN,
        data: { selectedProvider: "deepseek", selectedModel: hugeLine(10 * MIB), activeProvider: "qwen", activeModel: "qwen-max", reason: hugeOutput(10 * MIB), attemptSummaries: manyItems(3, () => hugeLine(MIB)) },
      }),
    bounds: [{ css: '[data-testid="fallback-banner"]', maxChars: NAME_CHARS + 4 * (NOTICE_CHARS + 1) + 100 }],
  },
  {
    name: "a history that failed with a reason of 30 MiB",
    prepare: (g) =>
      g.handle("chat.history", () => {
        throw new GatewayError(hugeLine());
      }),
    bounds: [{ css: '[data-testid="history-failure-text"]', maxChars: NOTICE_CHARS + 20 }],
  },
  {
    name: "a session title of 30 MiB",
    prepare: (g) => void (g.state.sessions = [{ key: MAIN, label: hugeLine() }]),
    bounds: [
      { css: '[data-testid="conversation-title"]', maxChars: NAME_CHARS + 1 },
      { css: '[data-testid="chat-empty-state"]', maxChars: NAME_CHARS + 300 },
      { css: '[data-testid="picker-session"]', maxChars: NAME_CHARS + 20 },
    ],
  },
];

const sidebarCases: FrameCase[] = [
  {
    name: "a million sessions",
    prepare: (g) => void (g.state.sessions = manyItems(1_000_000, (i) => ({ key: `s${i}` }))),
    bounds: [{ css: '[data-testid="conversation-list"]', items: { css: '[data-testid="conversation-row"]', count: PAGE_ITEMS }, text: "还有 999,801 项未显示" }],
    more: { scope: '[data-testid="conversation-list"]', items: '[data-testid="conversation-row"]' },
  },
  {
    name: "a million agents, in the picker",
    prepare: (g) => void (g.state.agents = manyItems(1_000_000, (i) => ({ id: `a${i}` }))),
    act: (page) => press(page, '[data-testid="picker-agent"]'),
    bounds: [{ css: '[data-testid="picker-agent-panel"]', items: { css: '[role="option"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="picker-agent-panel"]', items: '[role="option"]' },
  },
  {
    name: "an agent name and description of 10 MiB",
    prepare: (g) => void (g.state.agents = [{ id: "main", name: hugeLine(10 * MIB), description: hugeOutput(10 * MIB) }]),
    act: (page) => press(page, '[data-testid="picker-agent"]'),
    bounds: [
      { css: '[data-testid="picker-agent"]', maxChars: NAME_CHARS + 20 },
      { css: '[data-testid="picker-agent-panel"] [role="option"]', maxChars: NAME_CHARS + NOTICE_CHARS + 10 },
    ],
  },
  {
    name: "a million models, in the picker",
    prepare: (g) => void (g.state.models = manyItems(1_000_000, (i) => ({ id: `m${i}` }))),
    act: (page) => press(page, '[data-testid="picker-model"]'),
    bounds: [{ css: '[data-testid="picker-model-panel"]', items: { css: '[role="option"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="picker-model-panel"]', items: '[role="option"]' },
  },
  {
    name: "a quarter of a million skills",
    prepare: (g) => void (g.state.skills = manyItems(250_000, (i) => ({ skillKey: `s${i}`, name: `技能 ${i}`, userInvocable: true, eligible: true }))),
    act: (page) => press(page, '[data-testid="rail-skills"]'),
    bounds: [{ css: '[data-testid="skills-panel"]', items: { css: '[data-testid="skill-row"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="skills-panel"]', items: '[data-testid="skill-row"]' },
  },
  {
    name: "a skill name of 30 MiB",
    prepare: (g) => void (g.state.skills = [{ skillKey: "s1", name: hugeLine(), userInvocable: true, eligible: true }]),
    act: (page) => press(page, '[data-testid="rail-skills"]'),
    bounds: [{ css: '[data-testid="skill-row"]', maxChars: 2 * (NAME_CHARS + 1) }],
  },
  {
    name: "a million skill search hits in the palette",
    prepare: (g) => g.handle("skills.search", () => ({ items: manyItems(1_000_000, (i) => ({ id: `s${i}` })) })),
    act: async (page) => {
      await page.keyboard.press("Control+k");
      await page.getByTestId("command-palette").getByRole("textbox").fill("s1");
      await page.getByTestId("palette-count").filter({ hasText: "/ 1000019" }).waitFor();
    },
    bounds: [{ css: '[data-testid="command-palette"]', items: { css: '[data-testid="palette-entry"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="command-palette"]', items: '[data-testid="palette-entry"]' },
  },
];

const tabCases: FrameCase[] = [
  {
    name: "a million scheduled jobs",
    prepare: (g) => void (g.state.cron = { jobs: manyItems(1_000_000, (i) => ({ id: `j${i}` })), runs: {}, counter: 0 }),
    act: tab("自动化"),
    bounds: [{ css: '[data-testid="cron-view"]', items: { css: '[data-testid="cron-job"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="cron-view"]', items: '[data-testid="cron-job"]' },
  },
  {
    name: "a job of a 10 MiB name and a 20 MiB prompt, edited",
    prepare: (g) => void (g.state.cron = { jobs: [{ id: "j1", name: hugeLine(10 * MIB), schedule: "0 9 * * *", prompt: hugeOutput(20 * MIB) }], runs: {}, counter: 0 }),
    act: async (page) => {
      await tab("自动化")(page);
      await page.getByTestId("cron-job").waitFor();
      expect((await page.getByTestId("cron-job").innerText()).length).toBeLessThan(3 * (NAME_CHARS + 1) + 200);
      await page.getByRole("button", { name: "编辑" }).click();
    },
    bounds: [
      { css: '[role="dialog"] [data-testid="too-long-to-edit"]', maxChars: PAGE_AND_MORE + 100, text: "超过可在此编辑的 100,000 个字符" },
      { css: '[role="dialog"]', maxChars: 2 * PAGE_AND_MORE + 1_000 },
    ],
  },
  {
    name: "a million runs of a job, one of 30 MiB",
    prepare: (g) => {
      g.state.cron = { jobs: [{ id: "j1", name: "日报", schedule: "0 9 * * *", prompt: "汇总" }], runs: {}, counter: 0 };
      g.handle("cron.runs", () => ({ runs: [{ id: "r0", status: "failed", output: hugeOutput(15 * MIB), error: hugeLine(2 * MIB) }, ...manyItems(999_999, (i) => ({ id: `r${i + 1}` }))] }));
    },
    act: async (page) => {
      await tab("自动化")(page);
      await page.getByRole("button", { name: "历史" }).click();
    },
    bounds: [
      { css: '[role="dialog"]', items: { css: '[data-testid="run-card"]', count: PAGE_ITEMS } },
      { css: '[data-testid="run-card"]', maxChars: 2 * PAGE_AND_MORE + 100 },
    ],
    more: { scope: '[role="dialog"]', items: '[data-testid="run-card"]' },
  },
  {
    name: "half a million approvals",
    prepare: (g) => void (g.state.approvals = { tool: manyItems(500_000, (i) => ({ id: `ap${i}`, status: "pending" })), plugin: [], decisions: [] }),
    act: tab("审批"),
    bounds: [{ css: '[data-testid="approvals-view"]', items: { css: '[data-testid="approval-card"]', count: PAGE_ITEMS }, text: "500000" }],
    more: { scope: '[data-testid="approvals-view"]', items: '[data-testid="approval-card"]' },
  },
  {
    name: "an approval of 10 MB arguments and a 20 MiB reason",
    prepare: (g) => void (g.state.approvals = { tool: [{ id: "ap1", status: "pending", skillId: "shop", toolName: "import", reason: hugeOutput(20 * MIB), args: hugeArgs() }], plugin: [], decisions: [] }),
    act: tab("审批"),
    bounds: [
      { css: '[data-testid="approval-args"]', maxChars: TEXT_PAGE_CHARS },
      { css: '[data-testid="approval-card"]', maxChars: 2 * PAGE_AND_MORE + 200 },
    ],
    more: { scope: '[data-testid="approval-card"]' },
  },
  {
    name: "an approval's arguments nested as deep as a frame may go",
    // The frame, its payload, its list, the approval and 996 lists: 1,000 levels.
    prepare: (g) => void (g.state.approvals = { tool: [{ id: "ap1", status: "pending", skillId: "shop", toolName: "deep", args: deepValue(996) }], plugin: [], decisions: [] }),
    act: tab("审批"),
    bounds: [{ css: '[data-testid="approval-args"]', maxChars: TEXT_PAGE_CHARS }],
  },
  {
    name: "usage of a million rows, calls and points",
    prepare: (g) => {
      g.state.usage = { rows: { agent: manyItems(1_000_000, (i) => ({ agentId: `a${i}` })) }, points: { day: manyItems(1_000_000, (i) => ({ inputTokens: i % 977 })) }, logs: [], audit: {} };
      g.handle("sessions.usage.logs", () => ({ logs: manyItems(1_000_000, (i) => ({ id: `c${i}` })) }));
    },
    act: tab("用量"),
    bounds: [
      { css: '[data-testid="usage-groups"]', items: { css: "tbody tr", count: PAGE_ITEMS } },
      { css: '[data-testid="usage-calls"]', items: { css: "tbody tr", count: PAGE_ITEMS } },
    ],
    more: { scope: '[data-testid="usage-view"]', items: '[data-testid="usage-groups"] tbody tr' },
  },
  {
    name: "a usage group of a 30 MiB name",
    prepare: (g) => void (g.state.usage = { rows: { agent: [{ agentId: hugeLine(), inputTokens: 1 }] }, points: { day: [] }, logs: [], audit: {} }),
    act: tab("用量"),
    bounds: [{ css: '[data-testid="usage-groups"] tbody', maxChars: NAME_CHARS + 100 }],
  },
  {
    name: "a configuration value of 30 MiB, in the form and as JSON",
    prepare: (g) => void (g.state.config = { current: { workspace: hugeLine(20 * MIB) }, schema: { properties: { workspace: { type: "string", description: hugeOutput(5 * MIB) } } }, sets: [] }),
    act: async (page) => {
      await tab("设置")(page);
      await page.getByTestId("config-field").getByTestId("too-long-to-edit").waitFor();
      expect((await page.getByTestId("config-field").innerText()).length).toBeLessThan(NAME_CHARS + NOTICE_CHARS + PAGE_AND_MORE + 200);
      await page.getByRole("button", { name: "JSON" }).click();
    },
    bounds: [{ css: '[data-testid="config-raw-too-long"]', maxChars: PAGE_AND_MORE + 100, text: "超过可在此编辑的 100,000 个字符" }],
    more: { scope: '[data-testid="config-view"]' },
  },
  {
    name: "a configuration schema of 200,000 fields",
    prepare: (g) => void (g.state.config = { current: {}, schema: { properties: Object.fromEntries(manyItems(200_000, (i) => [`field${i}`, { type: "number" }])) }, sets: [] }),
    act: tab("设置"),
    bounds: [{ css: '[data-testid="config-form"]', items: { css: '[data-testid="config-field"]', count: PAGE_ITEMS } }],
    more: { scope: '[data-testid="config-form"]', items: '[data-testid="config-field"]' },
  },
  {
    name: "a configuration choice among a million values",
    prepare: (g) => void (g.state.config = { current: { mode: "选项 999999" }, schema: { properties: { mode: { type: "string", enum: manyItems(1_000_000, (i) => `选项 ${i}`) } } }, sets: [] }),
    act: async (page) => {
      await tab("设置")(page);
      await page.getByTestId("config-field").getByRole("button").first().click();
    },
    // A page of choices and the chosen one, at most.
    bounds: [{ css: '[role="listbox"]', items: { css: '[role="option"]', max: PAGE_ITEMS + 1 } }],
  },
  {
    name: "a million agents and a million files of an agent",
    prepare: (g) => {
      g.state.agents = [{ id: "main", name: "店铺助手" }, ...manyItems(999_999, (i) => ({ id: `a${i}` }))];
      g.handle("agents.files.list", () => ({ files: manyItems(1_000_000, (i) => ({ path: `notes/${i}.md` })) }));
    },
    act: tab("Agent"),
    bounds: [
      { css: '[aria-label="agents"]', items: { css: "li > button[aria-current]", count: PAGE_ITEMS } },
      { css: '[data-testid="agent-files"]', items: { css: "li > button[aria-current]", count: PAGE_ITEMS } },
    ],
    more: { scope: '[data-testid="agent-files"]', items: "li > button[aria-current]" },
  },
  {
    name: "an agent file of 30 MiB, in the editor",
    prepare: (g) => void (g.state.agentFiles = { main: { "AGENTS.md": hugeOutput() }, writer: {} }),
    act: async (page) => {
      await tab("Agent")(page);
      await page.getByRole("button", { name: "AGENTS.md" }).click();
      await page.locator(".monaco-editor .view-lines").filter({ hasText: "第 1 行" }).waitFor({ timeout: LONG_WAIT_MS });
    },
    bounds: [{ css: ".monaco-editor .view-lines", items: { css: ".view-line", max: PAGE_ITEMS } }],
  },
];

const refusedCases: FrameCase[] = [
  {
    name: "an event nested deeper than a frame may go, refused with a notice",
    act: async (_page, g) => g.push("chat.side_result", { sessionKey: MAIN, toolName: "deep", result: deepValue(999) }),
    bounds: [{ css: '[role="status"]', text: `${TOO_DEEP}（chat.side_result）` }],
  },
  {
    name: "a history of more member names than a frame may hold, refused with the reason",
    prepare: (g) => g.handle("chat.history", () => ({ messages: [Object.fromEntries(manyItems(300_000, (i) => [`k${i}`, 0]))] })),
    bounds: [{ css: '[data-testid="history-failure-text"]', text: TOO_MANY_NAMES }],
  },
];

/** The characters of text an element holds, and its entries matching `items`. */
const measure = (page: Page, css: string, items?: string) =>
  page.evaluate(
    ({ css, items }) => {
      const el = document.querySelector(css)!;
      return { chars: (el as HTMLElement).innerText.length, text: (el as HTMLElement).innerText.slice(0, 100_000), items: items ? el.querySelectorAll(items).length : 0 };
    },
    { css, items },
  );

/** The page answers: a script runs and an animation frame is drawn. */
const answers = (page: Page) => page.evaluate(() => new Promise<boolean>((resolve) => requestAnimationFrame(() => resolve(true))));

describe("what a frame carries is drawn within bounds, whatever its size", () => {
  it.each([...chatCases, ...sidebarCases, ...tabCases, ...refusedCases])(
    "$name",
    async ({ name, prepare, act, bounds, more }) => {
      prepare?.(gateway());
      const { context, page } = await openConnected(browser(), gateway());
      // Frames the client refused, as it logs them: none but where refusing is what is checked.
      const refused: string[] = [];
      page.on("console", (message) => message.text().startsWith("[openclaw] frame refused") && refused.push(message.text().slice(0, 300)));
      await act?.(page, gateway());
      for (const bound of bounds) {
        const drawn = page.locator(bound.css).first();
        if (bound.text) await page.locator(bound.css).filter({ hasText: bound.text }).first().waitFor({ timeout: LONG_WAIT_MS });
        else await drawn.waitFor({ timeout: LONG_WAIT_MS });
        // Entries come with their list's reply: wait for the page of them.
        if (bound.items?.count !== undefined) {
          await page.waitForFunction(({ css, items, count }) => document.querySelector(css)!.querySelectorAll(items).length >= count, { css: bound.css, items: bound.items.css, count: bound.items.count }, { timeout: LONG_WAIT_MS });
        }
        const seen = await measure(page, bound.css, bound.items?.css);
        if (bound.maxChars !== undefined) expect(seen.chars).toBeLessThanOrEqual(bound.maxChars);
        if (bound.items?.count !== undefined) expect(seen.items).toBe(bound.items.count);
        if (bound.items?.max !== undefined) expect(seen.items).toBeLessThanOrEqual(bound.items.max);
      }
      expect(await page.evaluate(() => document.body.innerHTML.length)).toBeLessThan(PAGE_MARKUP_MAX);
      expect(await answers(page)).toBe(true);
      // (A refusal checked is seen by what the page says of it.)
      if (!refusedCases.some((c) => c.name === name)) expect(refused).toEqual([]);
      await screenshot(page, `frame-${name.replace(/[^a-z0-9]+/gi, "-")}`);

      if (more) {
        // The next page, from the keyboard: 显示更多 takes the focus and Enter presses it.
        const scope = page.locator(more.scope).first();
        const before = await measure(page, more.scope, more.items);
        // A list's own line counts entries ("项"); a text's counts characters.
        const line = more.items ? scope.getByTestId("show-more").filter({ hasText: "项未显示" }) : scope.getByTestId("show-more");
        const button = line.first().getByRole("button", { name: "显示更多" });
        await button.focus();
        await page.keyboard.press("Enter");
        if (more.items) await page.waitForFunction(({ css, items, count }) => document.querySelector(css)!.querySelectorAll(items).length > count, { css: more.scope, items: more.items, count: before.items });
        else await page.waitForFunction(({ css, chars }) => (document.querySelector(css) as HTMLElement).innerText.length > chars, { css: more.scope, chars: before.chars });
        const after = await measure(page, more.scope, more.items);
        if (more.items) expect(after.items).toBe(before.items + PAGE_ITEMS);
        else expect(after.chars).toBeLessThanOrEqual(before.chars + PAGE_AND_MORE + PIECE_CHARS);
        expect(await page.evaluate(() => document.body.innerHTML.length)).toBeLessThan(PAGE_MARKUP_MAX);
        expect(await answers(page)).toBe(true);
      }
      await context.close();
    },
    300_000,
  );
});
