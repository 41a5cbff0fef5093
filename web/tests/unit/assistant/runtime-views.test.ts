import { describe, expect, it } from "vitest";
import { failureHintOf, sessionFileUnreadableOf } from "../../../src/features/assistant/runtime/failure-hints";
import { folderRefusalOf } from "../../../src/lib/folder-refusal";
import { megabyteBar, phaseLabel, progressPercent } from "../../../src/features/assistant/runtime/progress-view";
import { readDownloadProgress } from "../../../src/features/assistant/runtime/runtime-commands";
import { filterPaletteEntries, paletteEntries, searchesSkills } from "../../../src/features/assistant/panel/palette-entries";
import { PALETTE_TARGETS } from "../../../src/features/assistant/panel/tabs";

const p = (phase: string, downloaded = 0, total = 0) => ({ phase, downloaded, total, message: null });

describe("progress screen", () => {
  it.each([
    [p("manifest", 0, 1), "拉取版本清单", null],
    [p("downloading", 0, 0), "下载中 0%", null],
    [p("downloading", 5_242_880, 20_971_520), "下载中 25%", "5.0 / 20.0 MB"],
    [p("downloading", 1_572_864, 1_048_576), "下载中 100%", "1.5 / 1.0 MB"],
    [p("verifying", 1, 1), "校验完整性", null],
    [p("extracting"), "解压", null],
    [p("done", 1, 1), "就绪", null],
    [p("warming-up"), "warming-up", null],
    [p("toString"), "toString", null],
  ])("%j shows %s with bar %s", (progress, label, bar) => {
    expect(phaseLabel(progress)).toBe(label);
    expect(megabyteBar(progress)?.text ?? null).toBe(bar);
  });

  it("rounds the percentage and caps it at 100", () => {
    expect([progressPercent(p("downloading", 1, 3)), progressPercent(p("downloading", 2, 3)), progressPercent(p("downloading", 9, 3))]).toEqual([33, 67, 100]);
  });

  it.each([
    [{ phase: "downloading", downloaded: "5", total: -1, message: 3 }, { phase: "downloading", downloaded: 0, total: 0, message: null }],
    [{ downloaded: 1 }, null],
    ["done", null],
  ])("reads the payload %j", (payload, expected) => {
    expect(readDownloadProgress(payload)).toEqual(expected);
  });
});

describe("failure hints", () => {
  it.each([
    ["http error: 404 page not found", "manifest"],
    ["openclaw runtime install failed: manifest GET: HTTP 404 Not Found", "manifest"],
    ["Cannot GET /api/v1/platform/velmor/linux-x64/manifest", "manifest"],
    ["not found", "manifest"],
    ["http error: connect ECONNREFUSED 127.0.0.1:8080", "refused"],
    ["Connection refused", "refused"],
    ["TypeError: fetch failed", "refused"],
    ["404 and then fetch failed", "manifest"],
    ["openclaw runtime spawn failed: exit 78", null],
  ])("%s → %s", (message, hint) => {
    expect(failureHintOf(message)).toBe(hint);
  });
});

describe("refused folders", () => {
  const folder = (f: string, owner: number) => ({ kind: "folder", folder: f, target: null, owner });
  it.each([
    ["the launcher's session is not read: /home/u/.korvex is a folder of another user (uid 1001)", folder("/home/u/.korvex", 1001)],
    ["the launcher's session is not read: /home/u/.korvex/runtime is a link of another user (uid 0)", { kind: "link", folder: "/home/u/.korvex/runtime", target: null, owner: 0 }],
    [
      "the launcher's session is not read: /home/u/.korvex links to /mnt/disk/korvex, a folder of another user (uid 1002)",
      { kind: "linksTo", folder: "/home/u/.korvex", target: "/mnt/disk/korvex", owner: 1002 },
    ],
    [
      "the launcher's session is not read: /home/u/.korvex/runtime links to /mnt/k, a link of another user (uid 7)",
      { kind: "linksTo", folder: "/home/u/.korvex/runtime", target: "/mnt/k", owner: 7 },
    ],
    ["io error: /home/u/.korvex/runtime is a folder of another user (uid 1001)", folder("/home/u/.korvex/runtime", 1001)],
    [
      "openclaw runtime spawn failed: mkdir openclaw-config: /home/a b/.korvex/users/0123 is a folder of another user (uid 65534)",
      folder("/home/a b/.korvex/users/0123", 65534),
    ],
    ["/home/u/.korvex is a folder of another user (uid 1001)", folder("/home/u/.korvex", 1001)],
    ["/home/用户/.korvex is a folder of another user (uid 1001)", folder("/home/用户/.korvex", 1001)],
    ["OpenClaw session identity changed", null],
    ["io error: Permission denied (os error 13)", null],
    ["a folder of another user (uid 1001)", null],
    ["/home/u/.korvex is a folder of another user (uid x)", null],
    [
      "the launcher's session is not read: /home/u/.korvex/runtime: Not a directory (os error 20)",
      { kind: "notFolder", folder: "/home/u/.korvex/runtime", target: null, owner: null },
    ],
    [
      "the launcher's session is not read: /home/u/.korvex/runtime links to /mnt/disk/runtime: No such file or directory (os error 2)",
      { kind: "dangling", folder: "/home/u/.korvex/runtime", target: "/mnt/disk/runtime", owner: null },
    ],
    // The system's words without a folder of ours before them name none.
    ["openclaw runtime spawn failed: mkdir runtime logs: Not a directory (os error 20)", null],
    ["failed to read directory /home/u/.korvex/runtime/user-jwt: Not a directory (os error 20)", null],
    ["open /home/u/x.zip: No such file or directory (os error 2)", null],
  ])("%s", (message, refusal) => {
    expect(folderRefusalOf(message)).toEqual(refusal);
  });
});

describe("a session file that cannot be read", () => {
  const file = "/home/u/.korvex/runtime/korvex-session.json";
  it.each([
    [`the launcher's session file is not read: ${file}: it begins with a byte-order mark`, { file, problem: "byteOrderMark", why: "it begins with a byte-order mark" }],
    [`the launcher's session file is not read: ${file}: it is not UTF-8 text`, { file, problem: "notUtf8", why: "it is not UTF-8 text" }],
    [`the launcher's session file is not read: ${file}: it holds no session record`, { file, problem: "noRecord", why: "it holds no session record" }],
    [`the launcher's session file is not read: ${file}: Permission denied (os error 13)`, { file, problem: "other", why: "Permission denied (os error 13)" }],
    ["OpenClaw session identity changed", null],
    ["the launcher's session is not read: /home/u/.korvex is a folder of another user (uid 1001)", null],
  ])("%s", (message, unreadable) => {
    expect(sessionFileUnreadableOf(message)).toEqual(unreadable);
  });
});

describe("command palette entries", () => {
  const entries = paletteEntries(PALETTE_TARGETS, [{ id: "seo-audit", name: "SEO 体检" }, { id: "raw" }], {
    newChat: "新建对话",
    jumpTo: (target) => `跳转：${target.label}`,
  });

  it("lists new chat, the 18 jump targets, then the skills", () => {
    expect(entries).toHaveLength(21);
    expect(entries[0]).toEqual({ id: "new-chat", label: "新建对话", hint: "⌘N", category: "action", tab: "chat" });
    expect(entries.slice(1, 19).map((e) => e.tab)).toEqual(PALETTE_TARGETS.map((t) => t.key));
    expect(entries.slice(19)).toEqual([
      { id: "skill-seo-audit", label: "Skill: SEO 体检", hint: "ClawHub", category: "skill", tab: "skills" },
      { id: "skill-raw", label: "Skill: raw", hint: "ClawHub", category: "skill", tab: "skills" },
    ]);
  });

  it.each([
    ["", 21],
    ["  ", 21],
    ["日", 1],
    ["SKILL", 2],
    ["跳转：设", 2],
    ["zzz", 0],
  ])("query %j keeps %i entries", (query, kept) => {
    expect(filterPaletteEntries(entries, query)).toHaveLength(kept);
  });

  it.each([
    ["s", false],
    [" s ", false],
    ["se", true],
  ])("query %j searches skills: %s", (query, searches) => {
    expect(searchesSkills(query)).toBe(searches);
  });
});
