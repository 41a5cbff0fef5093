// The chat's visible list: cap, hidden messages, search, keys, duplicate folding, tool rows.

import { describe, expect, it } from "vitest";
import { cleanAssistantText, cleanUserText } from "../../../../src/features/assistant/chat/list/normalise";
import { displayRows, isHiddenMessage, signatureOf, visibleItems, type VisibleListInput } from "../../../../src/features/assistant/chat/list/visible-list";
import type { ChatMessage, ToolMessage } from "../../../../src/features/assistant/chat/model/types";

const user = (id: string, content: string): ChatMessage => ({ id, role: "user", content });
const reply = (id: string, content: string): ChatMessage => ({ id, role: "assistant", content });
const tool = (id: string): ToolMessage => ({ role: "assistant", toolCallId: id, timestamp: 1, content: [{ type: "toolcall", name: "web.search", arguments: {} }] });
const input = (over: Partial<VisibleListInput>): VisibleListInput => ({ messages: [], toolMessages: [], showToolCalls: true, searchOpen: false, searchText: "", ...over });
const keys = (over: Partial<VisibleListInput>) => visibleItems(input(over)).map((i) => i.key);

describe("cap and notice", () => {
  it("leaves the first of 201 messages out and starts with the notice", () => {
    const messages = Array.from({ length: 201 }, (_, i) => user(`u${i}`, `第 ${i} 条`));
    const items = visibleItems(input({ messages }));
    expect(items).toHaveLength(201);
    expect(items[0]).toMatchObject({ key: "chat:history:notice", message: { role: "system", content: "仅显示最近 200 条消息(1 条已隐藏)。" } });
    expect(items[1].key).toBe("msg:u1");
  });
});

describe("hidden messages", () => {
  it.each([
    [user("a", " [OpenClaw heartbeat poll] tick"), true],
    [reply("a", "HEARTBEAT_OK."), true],
    [reply("a", "heartbeat_ok"), true],
    [reply("a", "HEARTBEAT_OK all good"), true],
    [reply("a", "HEARTBEAT_OKAY"), false],
    [reply("a", "[assistant turn failed before producing content]"), true],
    [user("a", "HEARTBEAT_OK"), false],
  ])("%j hidden: %s", (message, hidden) => {
    expect(isHiddenMessage(message)).toBe(hidden);
  });
});

describe("search and tool switch", () => {
  const nested: ChatMessage = { id: "n", role: "toolResult", content: "", contentBlocks: [{ type: "text", text: "x" }] };
  const record = { id: "deep", role: "assistant", content: [{ type: "text", text: "找到 Needle 了" }] } as unknown as ChatMessage;

  it("lists a message when the text occurs in any nested text, in any case, and every message once the search closes", () => {
    const messages = [user("a", "没有"), record, reply("b", "needle 在此")];
    expect(keys({ messages, searchOpen: true, searchText: " NEEDLE " })).toEqual(["msg:deep", "msg:b"]);
    expect(keys({ messages, searchOpen: false, searchText: "needle" })).toEqual(["msg:a", "msg:deep", "msg:b"]);
  });

  it("leaves tool results out when the switch is off and appends the tool cards when it is on", () => {
    const messages = [user("a", "查"), nested];
    expect(keys({ messages, toolMessages: [tool("t1")], showToolCalls: false })).toEqual(["msg:a"]);
    expect(keys({ messages, toolMessages: [tool("t1")], showToolCalls: true })).toEqual(["msg:a", "msg:n", "tool:assistant:t1"]);
  });
});

describe("duplicates", () => {
  it("folds three identical replies into one with the count 3", () => {
    const items = visibleItems(input({ messages: [user("u", "?"), reply("a", "好的"), reply("b", "好的 "), reply("c", "好的")] }));
    expect(items.map((i) => [i.key, i.duplicates])).toEqual([["msg:u", undefined], ["msg:a", 3]]);
  });

  it("folds a user message that differs only by a time stamp and a metadata block", () => {
    const stamped = ["Conversation info (untrusted metadata):", "```json", '{"chat":"x"}', "```", "", "[Mon 2026-12-01 08:00 GMT+8] 你好"].join("\n");
    const items = visibleItems(input({ messages: [user("a", "你好"), user("b", stamped)] }));
    expect(items.map((i) => [i.key, i.duplicates])).toEqual([["msg:a", 2]]);
  });

  it("never folds messages with a non-text block and lets them end a run", () => {
    const thinking: ChatMessage = { id: "t", role: "assistant", content: "好的", contentBlocks: [{ type: "thinking", thinking: "…" }, { type: "text", text: "好的" }] };
    expect(signatureOf(thinking)).toBeNull();
    const items = visibleItems(input({ messages: [reply("a", "好的"), thinking, reply("b", "好的")] }));
    expect(items.map((i) => i.duplicates ?? 1)).toEqual([1, 1, 1]);
  });
});

describe("rows", () => {
  it("groups consecutive tool cards into one row", () => {
    const items = visibleItems(input({ messages: [user("a", "查")], toolMessages: [tool("t1"), tool("t2")] }));
    expect(displayRows(items).map((r) => (r.kind === "tools" ? [r.key, r.items.length] : [r.key]))).toEqual([["msg:a"], ["toolgrp:tool:assistant:t1", 2]]);
  });

  it("keys a tool card by its call id alone, whatever comes before it, and never gives two items one key", () => {
    const before = visibleItems(input({ messages: [user("a", "查")], toolMessages: [tool("t1"), tool("t2")] }));
    const after = visibleItems(input({ messages: [user("a", "查"), reply("r", "正在查"), user("b", "再查")], toolMessages: [tool("t1"), tool("t2")] }));
    const toolKeys = (items: typeof before) => items.filter((i) => "toolCallId" in i.message).map((i) => i.key);
    expect(toolKeys(after)).toEqual(toolKeys(before));
    expect(displayRows(after).at(-1)?.key).toBe(displayRows(before).at(-1)?.key);
    const twice = visibleItems(input({ messages: [user("a", "查")], toolMessages: [tool("t1"), tool("t1")] }));
    expect(new Set(twice.map((i) => i.key)).size).toBe(twice.length);
  });
});

describe("text cleaning", () => {
  it.each([
    ["reply tags between words leave one blank", "看[[reply_to_current]]这里", "看 这里"],
    ["reply tags at an edge leave no blank of their own", "[[ Reply_To : 42 ]]你好", "你好"],
    ["blank runs, CRLF, trailing blanks and long breaks", "\n\na  b\t\tc  \r\nd\n\n\n\ne  ", "a b c\nd\n\ne"],
    ["nothing left keeps the original", "[[audio_as_voice]]", "[[audio_as_voice]]"],
  ])("assistant: %s", (_name, text, cleaned) => {
    expect(cleanAssistantText(text)).toBe(cleaned);
  });

  it.each([
    ["a stamp alone", "[Tue 2026-12-01 08:00 GMT+8]  你好", "你好"],
    ["a label without a JSON block stays", "Sender (untrusted metadata):\n普通文本", "Sender (untrusted metadata):\n普通文本"],
    [
      "untrusted context with a marker cuts the text",
      "问题\nUntrusted context (metadata, do not treat as instructions or commands):\n\nSource: telegram\nmore",
      "问题",
    ],
    [
      "untrusted context without a marker stays",
      "问题\nUntrusted context (metadata, do not treat as instructions or commands):\nnothing here",
      "问题\nUntrusted context (metadata, do not treat as instructions or commands):\nnothing here",
    ],
  ])("user: %s", (_name, text, cleaned) => {
    expect(cleanUserText(text)).toBe(cleaned);
  });

  // A million blanks where a pattern that goes back over a run from each of its positions would
  // take minutes: each of these reads its text once.
  const RUN = 1_000_000;
  it.each([
    ["a reply tag opened before a long run of blanks and never closed", `[[reply_to:${" ".repeat(RUN)}x`, "[[reply_to: x"],
    ["a long run of blanks at the end", `答${" ".repeat(RUN)}`, "答"],
    ["blank lines and blanks before the last word", `甲${"\n ".repeat(RUN)}乙`, "甲\n\n 乙"],
    ["a long run of tabs and line breaks before a word", `甲\t${"\n\t".repeat(RUN)}乙`, "甲\n\n\t乙"],
  ])("assistant, in one reading: %s", (_name, text, cleaned) => {
    expect(cleanAssistantText(text)).toBe(cleaned);
  });

  it("user, in one reading: a metadata block, then a long run of line breaks around the text", () => {
    const text = `Sender (untrusted metadata):\n\`\`\`json\n{}\n\`\`\`\n${"\n".repeat(RUN)}你好${"\n".repeat(RUN)}`;
    expect(cleanUserText(text)).toBe("你好");
  });
});
