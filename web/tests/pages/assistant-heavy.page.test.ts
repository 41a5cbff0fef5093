// Heavy replies in Chromium against the fake gateway: a reply of any size is drawn within its
// bounds (a page of it, lists no deeper than the bound, a table's first rows, a code block's
// first lines, a large diagram as its source), the rest on demand through "显示更多", which the
// keyboard reaches and presses; a long streamed reply parses only its end, and opening its
// session again parses one page of it.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { replyEvents, playEvents } from "../fakes/gateway/chat-streams.mjs";
import { codeBlockText, diagramText, nestedListText, streamedText, tableText } from "../fakes/gateway/heavy-replies.mjs";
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
