// What one rendered message may cost: the pieces a message's markdown is parsed in, the pages
// drawn of it, how deep a line may be nested, the bounds of code, text and diagrams, and code
// highlighted a part at a time.

import type { ThemedToken } from "shiki/core";
import { describe, expect, it, vi } from "vitest";
import { HIGHLIGHT_LINES_PER_TASK, HIGHLIGHT_THEME, highlightInTurn, linesInParts, loadHighlighter } from "../../../../src/features/assistant/chat/render/markdown/highlighter";
import { messagePieces, nestingOf, type MessagePieces, type Piece } from "../../../../src/features/assistant/chat/render/markdown/message-pieces";
import {
  CODE_PAGE_CHARS,
  CODE_PAGE_LINES,
  cutAt,
  DIAGRAM_MAX_CHARS,
  DIAGRAM_MAX_LINES,
  diagramTooLarge,
  MAX_NESTING,
  PAGE_CHARS,
  PAGE_TABLE_ROWS,
  PIECE_MAX_CHARS,
  TABLE_PIECE_ROWS,
  textPage,
  WHOLE_TEXT_MAX,
} from "../../../../src/features/assistant/chat/render/markdown/render-bounds";
import { codeBlockText, diagramText, nestedListText, partialText, streamedText, tableText } from "../../../fakes/gateway/heavy-replies.mjs";

const source = (text: string, piece: Piece) => text.slice(piece.start, piece.end);

/** Every page of a message, until nothing is left to show. */
function allPages(text: string): MessagePieces {
  for (let pages = 1; ; pages += 1) {
    const drawn = messagePieces(text, pages);
    if (drawn.hiddenChars === 0) return drawn;
    if (pages > 10_000) throw new Error("the pages never end");
  }
}

/** What must hold of any pieces: they follow each other from the start, and each is what its kind says. */
function expectSoundPieces(text: string, drawn: MessagePieces) {
  let at = 0;
  for (const piece of drawn.pieces) {
    expect(piece.start).toBe(at);
    expect(piece.end).toBeGreaterThan(piece.start);
    at = piece.end;
    const own = source(text, piece);
    if (piece.kind === "markdown") {
      expect(piece.text).toBe(piece.carried ? `${piece.carried.prefix}\n${own}` : own);
      expect(piece.tableRows).toBeLessThanOrEqual(TABLE_PIECE_ROWS);
    } else if (piece.kind === "code") {
      expect(own).toMatch(/^(`{3,}|~{3,})/);
      expect(own.split("\n").slice(1).join("\n")).toContain(piece.code);
    } else {
      // Shown as text: every line it holds is nested too deep, without its indentation.
      for (const line of own.split("\n").filter((l) => l.trim() !== "")) expect(nestingOf(line)).toBeGreaterThan(MAX_NESTING);
      expect(piece.text).toBe(own.replace(/\n$/, "").split("\n").map((l) => l.replace(/^[ \t]+/, "")).join("\n"));
    }
  }
  expect(drawn.shownEnd).toBe(at);
  expect(drawn.hiddenChars).toBe(text.length - at);
}

const longLines = () => Array.from({ length: 6 }, (_, i) => `${"长".repeat(9_000)}${i}`).join("\n");
const crlf = () => streamedText().slice(0, 60_000).replace(/\n/g, "\r\n");
const codeInAList = () => ["- 步骤一：", "", "  ```py", ...Array.from({ length: 3_000 }, (_, i) => `  print(${i})  # 第 ${i} 行`), "  ```", "", "- 步骤二"].join("\n");
const deepQuotes = () => ["开头", "", ...Array.from({ length: 400 }, (_, i) => `${">".repeat(i + 1)} 第 ${i + 1} 层引用`), "", "结尾"].join("\n");
const markersOnOneLine = () => `${"- ".repeat(2_000)}最深处\n\n后面的段落`;
const looseList = () => Array.from({ length: 900 }, (_, i) => `- 第 ${i} 项\n`).join("\n");
const unclosedFence = () => `说明\n\n\`\`\`ts\n${Array.from({ length: 2_000 }, (_, i) => `const a${i} = ${i};`).join("\n")}`;

const LONG_TEXTS: Array<[string, () => string]> = [
  ["ordinary markdown of 4.7 MB", () => streamedText()],
  ["a code block of 1.25 MB", () => codeBlockText()],
  ["a list nested 1,000 levels", () => nestedListText(1000)],
  ["a table of 3,000 rows", () => tableText(3000)],
  ["a diagram of 3,000 edges", () => diagramText(3000)],
  ["lines longer than a piece", longLines],
  ["CRLF line ends", crlf],
  ["a long fence inside a list item", codeInAList],
  ["block quotes 400 deep", deepQuotes],
  ["2,000 list markers on one line", markersOnOneLine],
  ["a loose list of 900 items", looseList],
  ["a fence still open at the end", unclosedFence],
];

describe("a short message", () => {
  it.each([
    ["paragraphs, a loose list and a table", "段落一\n\n- 甲\n\n- 乙\n\n| a | b |\n|---|---|\n| 1 | 2 |"],
    ["reference links and footnotes", "见 [文档][doc] 和脚注[^1]。\n\n[doc]: https://example.com\n\n[^1]: 注释"],
    ["a fence with blank lines", "```ts\nconst a = 1;\n\n\nconst b = 2;\n```"],
    ["lists nested as deep as allowed", Array.from({ length: MAX_NESTING }, (_, i) => `${"  ".repeat(i)}- ${i + 1}`).join("\n")],
    ["a fence whose lines are indented deep", `\`\`\`py\n${" ".repeat(60)}return 1\n\`\`\``],
    ["thematic breaks", "* * * * * * * * * * * *\n\n- - - - - - - - - - -"],
    ["exactly the length parsed whole", "字".repeat(WHOLE_TEXT_MAX)],
  ])("%s is parsed whole, as written", (_name, text) => {
    expect(messagePieces(text).pieces).toEqual([{ kind: "markdown", start: 0, end: text.length, text, tableRows: 0 }]);
  });

  it.each([
    ["a list nested past the bound", Array.from({ length: 12 }, (_, i) => `${"  ".repeat(i)}- 第 ${i + 1} 层`).join("\n") + "\n\n结尾"],
    ["quotes nested past the bound", `开头\n\n${">".repeat(40)} 深处\n\n结尾`],
    ["list markers on one line", `开头\n\n${"- ".repeat(30)}深处\n\n结尾`],
  ])("%s shows its deep lines as text and parses the rest", (_name, text) => {
    const drawn = messagePieces(text);
    expectSoundPieces(text, drawn);
    expect(drawn.pieces.map((p) => p.kind)).toEqual(["markdown", "plain", "markdown"]);
    expect(drawn.hiddenChars).toBe(0);
  });
});

describe("nesting of a line", () => {
  it.each([
    ["plain text", "正文", 0],
    ["a list item", "- 项", 1],
    ["an item indented two levels", "    - 项", 3],
    ["a tab", "\t- 项", 3],
    ["quotes with and without blanks", "> > >> 引", 4],
    ["list markers on one line", "- 1. * 项", 3],
    ["an ordered item that is a year", "2024. 年", 1],
    ["a thematic break", "* * * * * *", 0],
    ["emphasis", "**粗** *斜*", 0],
  ])("%s", (_name, line, depth) => {
    expect(nestingOf(line)).toBe(depth);
  });

  it("stops counting past the bound, however many markers follow", () => {
    expect(nestingOf(`${"> ".repeat(100_000)}x`)).toBe(MAX_NESTING + 1);
  });
});

describe("a long message", () => {
  it.each(LONG_TEXTS)("%s: the pieces of every page follow each other, and all pages give back the whole text", (_name, make) => {
    const text = make();
    const first = messagePieces(text);
    expectSoundPieces(text, first);
    const whole = allPages(text);
    expectSoundPieces(text, whole);
    expect(whole.pieces.map((p) => source(text, p)).join("")).toBe(text);
  });

  it.each(LONG_TEXTS)("%s: the first page stays within its bounds", (_name, make) => {
    const text = make();
    const { pieces } = messagePieces(text);
    const chars = pieces.map((p) => (p.kind === "code" ? Math.min(p.code.length, CODE_PAGE_CHARS) : p.end - p.start));
    const rows = pieces.reduce((sum, p) => sum + (p.kind === "markdown" ? p.tableRows : 0), 0);
    // A page ends with the piece that fills it.
    expect(chars.slice(0, -1).reduce((a, b) => a + b, 0)).toBeLessThan(PAGE_CHARS);
    expect(rows).toBeLessThanOrEqual(PAGE_TABLE_ROWS + TABLE_PIECE_ROWS);
    for (const piece of pieces) {
      if (piece.kind === "code") continue;
      // A piece ends at the first line start past the bound; a fence in a list may take a line more.
      const longestLine = Math.max(...source(text, piece).split("\n").map((l) => l.length));
      expect(piece.end - piece.start).toBeLessThanOrEqual(2 * PIECE_MAX_CHARS + Math.min(longestLine, PIECE_MAX_CHARS) + 1);
    }
  });

  it.each(LONG_TEXTS)("%s: streamed in 48 steps, each step's pieces are those of the text at that step", (_name, make) => {
    const text = make();
    let previous: MessagePieces | null = null;
    for (let step = 1; step <= 48; step += 1) {
      const partial = partialText(text, step, 48);
      previous = messagePieces(partial, 1, previous);
      expect(previous).toEqual(messagePieces(partial, 1));
    }
  });

  it("makes a top-level fence a code piece with its language and code, open or closed", () => {
    const text = codeBlockText();
    const code = messagePieces(text).pieces.find((p) => p.kind === "code");
    expect(code).toMatchObject({ kind: "code", language: "ts" });
    expect(code?.kind === "code" && code.code).toBe(text.split("```ts\n")[1].split("\n```")[0]);
    const open = messagePieces(unclosedFence()).pieces.find((p) => p.kind === "code");
    expect(open?.kind === "code" && open.code.split("\n")).toHaveLength(2_000);
  });

  it("goes on with a long table in tables of the same header", () => {
    const text = tableText(3000);
    const tables = allPages(text).pieces.filter((p) => p.kind === "markdown" && p.tableRows > 0);
    expect(tables.reduce((sum, p) => sum + (p.kind === "markdown" ? p.tableRows : 0), 0)).toBe(3000);
    for (const table of tables.slice(1)) {
      expect(table.kind === "markdown" && table.text.startsWith("| 序号 | 商品 | 库存 | 单价 |\n|---|---|---|---|\n| ")).toBe(true);
    }
  });

  it("goes on with a long fence inside a list in pieces that open the same fence", () => {
    const pieces = allPages(codeInAList()).pieces.filter((p) => p.kind === "markdown" && p.carried);
    expect(pieces.length).toBeGreaterThan(1);
    for (const piece of pieces) expect(piece.kind === "markdown" && piece.text.startsWith("  ```py\n")).toBe(true);
  });

  it("makes all pieces again when the text was changed before its end (an edited reply)", () => {
    const text = streamedText().slice(0, 200_000);
    const before = messagePieces(text);
    const edited = `改过的开头\n\n${text.slice(20)}`;
    expect(messagePieces(edited, 1, before)).toEqual(messagePieces(edited, 1));
  });
});

describe("a page of text", () => {
  it.each([
    ["lines within the page", "甲\n乙\n丙", 1, 10, Infinity, { shown: "甲\n乙\n丙", hiddenChars: 0, hiddenLines: 0 }],
    ["cut after the last whole line", "一二\n三四\n五六", 1, 6, Infinity, { shown: "一二\n三四", hiddenChars: 2, hiddenLines: 1 }],
    ["the second page", "一二\n三四\n五六", 2, 3, Infinity, { shown: "一二\n三四", hiddenChars: 2, hiddenLines: 1 }],
    ["a first line longer than the page", "一二三四五六\n七", 1, 4, Infinity, { shown: "一二三四", hiddenChars: 4, hiddenLines: 2 }],
    ["a later line longer than a page, cut to fill the page", "一\n二三四五六七八\n九", 1, 4, Infinity, { shown: "一\n二三", hiddenChars: 7, hiddenLines: 2 }],
    ["a later line a page could hold, left for the next page", "一二\n三四五\n六", 1, 4, Infinity, { shown: "一二", hiddenChars: 5, hiddenLines: 2 }],
    ["a bound on lines", "1\n2\n3\n4\n5", 1, 100, 2, { shown: "1\n2", hiddenChars: 5, hiddenLines: 3 }],
    ["a surrogate pair at the cut", "ab😀cd", 1, 3, Infinity, { shown: "ab", hiddenChars: 4, hiddenLines: 1 }],
    ["nothing", "", 1, 10, Infinity, { shown: "", hiddenChars: 0, hiddenLines: 0 }],
  ])("%s", (_name, text, pages, chars, lines, page) => {
    expect(textPage(text, pages, chars, lines)).toEqual(page);
  });

  it("shows more with every page, a line of any length among short ones included", () => {
    const text = `{\n  "content": "${"正".repeat(50_000)}"\n}`;
    let shown = -1;
    for (let pages = 1; ; pages += 1) {
      const page = textPage(text, pages, 16_000);
      expect(page.shown.length).toBeGreaterThan(shown);
      expect(page.shown.length).toBeLessThanOrEqual(pages * 16_000);
      shown = page.shown.length;
      if (page.hiddenChars === 0) break;
    }
    expect(shown).toBe(text.length);
  });

  it("never cuts a surrogate pair", () => {
    expect(cutAt("a😀", 2)).toBe(1);
    expect(cutAt("a😀", 3)).toBe(3);
  });

  it("draws a 1.25 MB code block's first page in 200 lines", () => {
    const code = codeBlockText().split("```ts\n")[1];
    const page = textPage(code, 1, CODE_PAGE_CHARS, CODE_PAGE_LINES);
    expect(page.shown.split("\n").length).toBeLessThanOrEqual(CODE_PAGE_LINES);
    expect(page.shown.length).toBeLessThanOrEqual(CODE_PAGE_CHARS);
    expect(page.shown.length + page.hiddenChars).toBeGreaterThanOrEqual(code.length - 1);
  });
});

describe("a diagram's size", () => {
  it.each([
    ["the demo's diagram", "flowchart LR\n  A --> B\n  B --> C", false],
    ["as many lines as allowed", Array.from({ length: DIAGRAM_MAX_LINES }, (_, i) => `n${i} --> n${i + 1}`).join("\n"), false],
    ["a line more", Array.from({ length: DIAGRAM_MAX_LINES + 1 }, (_, i) => `n${i} --> n${i + 1}`).join("\n"), true],
    ["few lines of many characters", `flowchart LR\n  A["${"长".repeat(DIAGRAM_MAX_CHARS)}"] --> B`, true],
    ["3,000 edges", diagramText(3000).split("```mermaid\n")[1], true],
  ])("%s: too large to draw unasked %s", (_name, source, large) => {
    expect(diagramTooLarge(source)).toBe(large);
  });
});

describe("highlighting a long block", () => {
  const code = [
    "/* a comment",
    "   over lines */",
    "const note = `a template",
    "over lines ${1 + 1}`;",
    ...Array.from({ length: 120 }, (_, i) => `export function step${i}(input: number[]): number { return input.length * ${i}; } // ${i}`),
  ].join("\n");
  const colours = (lines: ThemedToken[][]) => lines.map((line) => line.map((token) => [token.content, token.color]));

  it("goes part by part, each going on from the one before: the colours are those of the whole block at once", async () => {
    const highlighter = await loadHighlighter();
    // The first run compiles the grammar's patterns, which on a busy machine can outlast the
    // highlighter's time for one line and leave the rest of that line in one colour: run it once
    // first, and take the whole block without that limit.
    highlighter.codeToTokens(code, { lang: "typescript", theme: HIGHLIGHT_THEME, tokenizeTimeLimit: 0 });
    const whole = highlighter.codeToTokens(code, { lang: "typescript", theme: HIGHLIGHT_THEME, tokenizeTimeLimit: 0 }).tokens;
    const inParts = await highlightInTurn(code, "typescript", () => true);
    expect(linesInParts(code, HIGHLIGHT_LINES_PER_TASK).length).toBeGreaterThan(2);
    expect(colours(inParts!)).toEqual(colours(whole));
    // Loading the highlighter's grammars takes a while on a busy machine.
  }, 60_000);

  it("asks whether the block is still wanted only once the highlighter has loaded, in a task after the load", async () => {
    // A page's first block: the highlighter of a fresh module is not loaded yet.
    vi.resetModules();
    const fresh = await import("../../../../src/features/assistant/chat/render/markdown/highlighter");
    let loaded = false;
    void fresh.loadHighlighter().then(() => (loaded = true));
    const asked: boolean[] = [];
    expect(await fresh.highlightInTurn(code, "typescript", () => (asked.push(loaded), false))).toBeNull();
    expect(asked).toEqual([true]);
  }, 60_000);

  it("stops between parts once the block no longer wants it", async () => {
    let parts = 0;
    expect(await highlightInTurn(code, "typescript", () => (parts += 1) <= 2)).toBeNull();
    expect(parts).toBe(3);
  });

  it("highlights a language it lacks as text", async () => {
    const lines = await highlightInTurn("甲\n乙", "cobol", () => true);
    expect(lines!.map((line) => line.map((token) => token.content).join(""))).toEqual(["甲", "乙"]);
  });
});
