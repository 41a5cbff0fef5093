// The command table: slash parsing with aliases, the slash list, the gateway's
// commands merged in, token numbers, the help text and the usage notice.

import { describe, expect, it } from "vitest";
import { formatTokens, helpText } from "../../../../src/features/assistant/commands/command-format";
import { usageText } from "../../../../src/features/assistant/commands/command-handlers";
import { BUILT_IN_COMMANDS, mergeRemoteCommands, parseSlash, slashMatches } from "../../../../src/features/assistant/commands/command-table";

describe("slash input", () => {
  it.each([
    ["/abort", "/stop", ""],
    ["/export-session", "/export", ""],
    ["/commands", "/help", ""],
    ["/think   high ", "/think", "high"],
    ["/redirect  a   b\tc", "/redirect", "a b c"],
  ])("%j is %s with %j", (text, command, args) => {
    expect(parseSlash(text)).toEqual({ command, args });
  });

  it("lists the commands that begin with the first word", () => {
    expect(BUILT_IN_COMMANDS).toHaveLength(26);
    expect(slashMatches(BUILT_IN_COMMANDS, "/th").map((c) => c.cmd)).toEqual(["/think", "/think low", "/think medium", "/think high"]);
    expect(slashMatches(BUILT_IN_COMMANDS, "/think hi").map((c) => c.cmd)).toHaveLength(4);
    expect(slashMatches(BUILT_IN_COMMANDS, "/").length).toBe(26);
    expect(slashMatches(BUILT_IN_COMMANDS, "hello /th")).toEqual([]);
  });
});

describe("a long command list of the gateway", () => {
  it("merges 100,000 commands once each and lists at most 200 in the help, every text cut on its line", () => {
    const long = "述".repeat(50_000);
    const commands = [{ name: `huge${"名".repeat(50_000)}`, description: `${long}\n\`x\``, args: long }, ...Array.from({ length: 100_000 }, (_, i) => ({ name: `c${i % 50_000}`, description: "d" }))];
    const table = mergeRemoteCommands(BUILT_IN_COMMANDS, commands);
    expect(table).toHaveLength(26 + 1 + 50_000);
    const help = helpText(table);
    expect(help.length).toBeLessThan(100_000);
    expect(Math.max(...help.split("\n").map((line) => line.length))).toBeLessThan(1_500);
    expect(help).toContain("… +49827 more (type `/` to list them)");
    expect(help.split("\n").find((line) => line.startsWith("`/huge"))).toMatch(/^`\/huge名+… 述+…` — 述+… \*\(agent\)\*$/);
  });
});

describe("gateway commands", () => {
  it("appends new names with their fields, skips known and empty ones, replaces earlier gateway entries, and ignores an empty list", () => {
    const first = mergeRemoteCommands(BUILT_IN_COMMANDS, [
      { name: " weather ", description: "天气", category: "session", args: "<city>" },
      { name: "/new", description: "shadow" },
      { name: "  " },
      { name: "deploy", category: "other", executeLocal: true },
    ]);
    expect(first.slice(26)).toEqual([
      { cmd: "/weather", help: "天气", cat: "session", executeLocal: false, args: "<city>", remote: true },
      { cmd: "/deploy", help: "deploy", cat: "tools", executeLocal: true, remote: true },
    ]);
    const second = mergeRemoteCommands(first, [{ name: "audit" }]);
    expect(second.slice(26).map((c) => c.cmd)).toEqual(["/audit"]);
    expect(mergeRemoteCommands(second, [])).toBe(second);
  });
});

describe("reply texts", () => {
  it.each([
    [0, "0"],
    [999.6, "1000"],
    [1_000, "1k"],
    [1_250, "1.3k"],
    [48_210, "48.2k"],
    [1_000_000, "1M"],
    [2_450_000, "2.5M"],
  ])("%d tokens read %s", (n, text) => {
    expect(formatTokens(n)).toBe(text);
  });

  it("writes the help with categories, arguments and agent marks", () => {
    const help = helpText(BUILT_IN_COMMANDS).split("\n");
    expect(help.slice(0, 5)).toEqual(["**Available Commands**", "", "**Session**", "`/new` — 开新会话", "`/reset` — 重置当前会话(发 /reset 给 agent) *(agent)*"]);
    expect(help).toContain("**Model**");
    expect(help).toContain("`/think <low|medium|high>` — 设置思考等级");
    expect(help).toContain("`/skill <id> [args...]` — 提示 LLM 使用某个 skill *(agent)*");
    expect(help.slice(-2)).toEqual(["", "Type `/` to open the command menu."]);
  });

  it.each([
    [undefined, "No active session."],
    [{ key: "k" }, "**Session Usage**\nInput: **0** tokens\nOutput: **0** tokens\nTotal: **n/a** tokens"],
    [
      { key: "k", inputTokens: 12_000, outputTokens: 3_400, contextTokens: 128_000, model: "deepseek/deepseek-chat" },
      "**Session Usage**\nInput: **12k** tokens\nOutput: **3.4k** tokens\nTotal: **15.4k** tokens\nContext: **12%** of 128k\nModel: `deepseek/deepseek-chat`",
    ],
    [
      { key: "k", inputTokens: 500, totalTokens: 64_000, totalTokensFresh: false, contextTokens: 128_000 },
      "**Session Usage**\nInput: **500** tokens\nOutput: **0** tokens\nTotal: **~500** tokens",
    ],
  ])("usage of %j", (row, text) => {
    expect(usageText(row)).toBe(text);
  });
});
