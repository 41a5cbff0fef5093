// Pure rules of the message rendering: thinking, tool names and summaries, canvas kinds, result structure and cut.

import { describe, expect, it } from "vitest";
import { bodyText, thinkingStateKey, thinkingText } from "../../../../src/features/assistant/chat/render/reply-text";
import { argumentSummary, canvasKind, cutResult, downloadName, resultStructure, splitCells, splitToolName } from "../../../../src/features/assistant/chat/render/tools/tool-result";

describe("thinking", () => {
  it.each([
    ["thinking blocks first", { content: "<think>ignored</think>答", contentBlocks: [{ type: "thinking", thinking: " 想 " }, { type: "thinking", thinking: " " }, { type: "thinking", thinking: "再想" }] }, "想\n再想", "答"],
    ["think elements in any case with blanks in the tags", { content: "< THINK >甲</think >正文<thinking>乙</ Thinking>" }, "甲\n乙", "正文"],
    ["a reply that is only a think element", { content: "<think>只有思考</think>" }, "只有思考", ""],
    ["no thinking", { content: "  纯文本 " }, "", "纯文本"],
    ["an opening never closed", { content: "<think>答" }, "", "<think>答"],
    ["an element closed by the nearest closing tag of its name", { content: "<think>甲<think>乙</think>丙</think>丁" }, "甲<think>乙", "丙</think>丁"],
    ["a closing tag of the other name", { content: "<think>甲</thinking>乙" }, "", "<think>甲</thinking>乙"],
    ["an unclosed opening before a closed one of the other name", { content: "<think>甲<thinking>乙</thinking>丙" }, "乙", "<think>甲丙"],
  ])("%s", (_name, message, thinking, body) => {
    expect(thinkingText(message)).toBe(thinking);
    expect(bodyText(message.content)).toBe(body);
  });

  it("reads a reply of 4 MB of opening tags and no closing one, each opening once", () => {
    const content = `${"<think>\n".repeat(500_000)}答`;
    expect(thinkingText({ content })).toBe("");
    expect(bodyText(content)).toBe(content.trim());
  });

  it("keys the open state by id, else run id, else global", () => {
    expect(thinkingStateKey({ id: "m_1", runId: "r" })).toBe("openclaw:thinking-expanded:m_1");
    expect(thinkingStateKey({ id: "", runId: "r" })).toBe("openclaw:thinking-expanded:r");
    expect(thinkingStateKey({ id: "" })).toBe("openclaw:thinking-expanded:global");
  });
});

describe("tool names and summaries", () => {
  it.each([
    ["web.search", { prefix: "web", name: "search" }],
    ["browser.tab.open", { prefix: "browser", name: "tab.open" }],
    ["exec", { prefix: null, name: "exec" }],
  ])("%s", (full, split) => {
    expect(splitToolName(full)).toEqual(split);
  });

  it.each([
    [{ path: "/a", query: "  春季\n\n茶礼盒  " }, "春季 茶礼盒"],
    [{ q: " ", url: "https://x.test" }, "https://x.test"],
    [{ text: "字".repeat(61) }, `${"字".repeat(60)}…`],
    [{ other: "x" }, null],
    ["not an object", null],
  ])("summary of %j", (args, summary) => {
    expect(argumentSummary(args)).toBe(summary);
  });

  it("names downloads by prefix and name, json for objects", () => {
    expect(downloadName("web.search", { a: 1 }, 5)).toBe("web-search-5.json");
    expect(downloadName("exec", "text", 5)).toBe("tool-exec-5.txt");
  });
});

describe("canvas kind", () => {
  it.each([
    ["  <SVG viewBox='0 0 1 1'></svg>", "svg"],
    ["<!DOCTYPE html><html></html>", "html"],
    ["<div>x</div><body class='a'>", "html"],
    ["intro\n## 标题\ntext", "markdown"],
    ["text\n   ```js\ncode\n```", "markdown"],
    ["#hashtag only", null],
    ["text\n \t```\ncode", "markdown"],
    ["plain", null],
  ])("%j → %s", (text, kind) => {
    expect(canvasKind(text)).toBe(kind);
  });

  it("reads a result of 100,000 blank lines and no fence once, line by line", () => {
    expect(canvasKind(`a${"\n".repeat(100_000)}b`)).toBe(null);
  });
});

describe("result structure", () => {
  it.each([
    ["a JSON object", '{"a":1}', "json"],
    ["a JSON list", " [1,2] ", "json"],
    ["broken JSON", '{"a":', "plain"],
    ["two lines of two comma cells", "a,b\n1,2", "csv"],
    ["two and then three cells", "a,b\n1,2,3", "plain"],
    ["tab-separated", "a\tb\n1\t2", "csv"],
    ["one line", "a,b", "plain"],
    ["over 100,000 characters", `[${"1,".repeat(50_000)}1]`, "plain"],
  ])("%s is %s", (_name, text, kind) => {
    expect(resultStructure(text).kind).toBe(kind);
  });

  it("splits quoted cells with doubled quotes", () => {
    expect(splitCells('"a, ""b""",c,', ",")).toEqual(['a, "b"', "c", ""]);
  });
});

describe("result cut", () => {
  it("shows exactly 1,200 characters whole and cuts 1,201 with one character left", () => {
    expect(cutResult("x".repeat(1_200))).toEqual({ text: "x".repeat(1_200), cut: false });
    expect(cutResult("x".repeat(1_201))).toEqual({ text: `${"x".repeat(1_200)}\n... [还有 1 字符,点 "原始输出" 展开]`, cut: true });
  });
});
