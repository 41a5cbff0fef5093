// Rules of titles, the Markdown export and the edit store.

import { beforeEach, describe, expect, it } from "vitest";
import { needsTitle, titleRequestBody, titleUrl } from "../../../../src/features/assistant/chat/actions/auto-title";
import { exportFileName, sessionMarkdown } from "../../../../src/features/assistant/chat/actions/export-markdown";
import { applyEdits, EDIT_STORE_PREFIX, readEditStore, recordEdit } from "../../../../src/features/assistant/chat/model/edit-store";
import type { ChatMessage, ToolMessage } from "../../../../src/features/assistant/chat/model/types";

describe("automatic title", () => {
  it.each([
    [undefined, true],
    ["  ", true],
    ["KorVex Launcher", true],
    [" agent:main:main ", true],
    ["春季新品", false],
  ])("a session titled %j needs a title: %s", (title, expected) => {
    expect(needsTitle(title, "agent:main:main")).toBe(expected);
  });

  it.each([
    ["", null],
    ["  ", null],
    ["https://core.example/", "https://core.example/api/v1/platform/llm/openai/v1/chat/completions"],
  ])("asks at the host's core platform base %j only", (base, url) => {
    expect(titleUrl(base)).toBe(url);
  });

  it("cuts each text of the exchange to 800 characters", () => {
    const body = titleRequestBody("m", { user: "问".repeat(801), assistant: "答".repeat(800) });
    expect(body.messages[1].content).toBe(`用户:${"问".repeat(800)}…\n\n助手:${"答".repeat(800)}`);
  });
});

describe("Markdown export", () => {
  const messages: ChatMessage[] = [
    { id: "u", role: "user", content: "查订单" },
    { id: "a", role: "assistant", content: "共 128 单", aborted: true },
    { id: "e", role: "error", content: "超时" },
    { id: "s", role: "system", content: "压缩完成" },
  ];
  const tools: ToolMessage[] = [
    {
      role: "assistant",
      toolCallId: "t1",
      timestamp: 0,
      content: [
        { type: "toolcall", name: "orders.query", arguments: { q: "近7天" } },
        { type: "toolresult", name: "orders.query", text: "128" },
      ],
    },
    { role: "assistant", toolCallId: "t2", timestamp: 0, content: [{ type: "toolcall", name: "", arguments: {} }] },
  ];

  it("writes the messages, then the tool calls with their results", () => {
    expect(sessionMarkdown("订单", messages, tools)).toBe(
      [
        "# OpenClaw 会话 订单",
        "",
        "## 🧑 用户\n\n查订单\n",
        "## 🤖 助手(已中止)\n\n共 128 单\n",
        "> ⚠️ 错误: 超时\n",
        "",
        "",
        "## 🛠 工具调用",
        "",
        '### 🔧 调用 orders.query\n\n```json\n{\n  "q": "近7天"\n}\n```\n\n### 📦 结果 orders.query\n\n```\n128\n```',
        "",
        "### 🔧 调用 tool\n\n```json\n{}\n```",
      ].join("\n"),
    );
    expect(exportFileName("agent:main:main")).toBe("openclaw-agent:main:main.md");
  });

  it("has no tool section without tool calls", () => {
    const text = sessionMarkdown("agent:main:main", messages.slice(0, 1), []);
    expect(text).toBe("# OpenClaw 会话 agent:main:main\n\n## 🧑 用户\n\n查订单\n");
    expect(text).not.toContain("工具调用");
  });
});

describe("edit store", () => {
  const KEY = "agent:main:main";
  beforeEach(() => sessionStorage.clear());

  it("renews the time of the same text and keeps the latest 20 versions", () => {
    recordEdit(KEY, "u1", "一", 1);
    expect(recordEdit(KEY, "u1", "一", 2).u1.versions).toEqual([{ content: "一", editedAt: 2 }]);
    for (let i = 2; i <= 21; i++) recordEdit(KEY, "u1", `版本 ${i}`, i + 1);
    const versions = readEditStore(KEY).u1.versions;
    expect(versions).toHaveLength(20);
    expect(versions[0].content).toBe("版本 2");
    expect(versions[19].content).toBe("版本 21");
  });

  it.each([
    ["not JSON", "{oops", {}],
    ["a list", "[1]", {}],
    ["the older form", JSON.stringify({ u1: { content: "旧", editedAt: 5 } }), { u1: { messageId: "u1", versions: [{ content: "旧", editedAt: 5 }] } }],
  ])("reads a stored value that is %s", (_case, raw, store) => {
    sessionStorage.setItem(EDIT_STORE_PREFIX + KEY, raw);
    expect(readEditStore(KEY)).toEqual(store);
  });

  it("gives every edited message its latest version", () => {
    const store = recordEdit(KEY, "u1", "新", 1);
    const list: ChatMessage[] = [
      { id: "u1", role: "user", content: "旧" },
      { id: "u2", role: "user", content: "不变" },
    ];
    const applied = applyEdits(list, store);
    expect(applied.map((m) => m.content)).toEqual(["新", "不变"]);
    expect(applied[1]).toBe(list[1]);
  });
});
