import { describe, expect, it } from "vitest";
import { PINNED_SESSIONS_KEY, readPinnedSessions, writePinnedSessions } from "../../../src/features/assistant/sessions/pinned-sessions";
import { defaultSession } from "../../../src/features/assistant/sessions/default-session";
import { newConversationKey } from "../../../src/features/assistant/sessions/session-keys";
import {
  displayTitle,
  labelOf,
  sessionRowOf,
  sortSessionRows,
  type SessionRow,
} from "../../../src/features/assistant/sessions/session-row";
import {
  readSessionTitles,
  removeSessionTitle,
  SESSION_TITLES_KEY,
  setSessionTitle,
} from "../../../src/features/assistant/sessions/session-titles";
import { clickRail, readSidebarState, writeSidebarState } from "../../../src/features/assistant/sidebar/sidebar-state";

describe("session titles and pins", () => {
  it.each([
    ["missing", null, {}],
    ["broken JSON", "{", {}],
    ["a list", '["a"]', {}],
    ["a text", '"x"', {}],
    ["mixed entries", '{"a":"A","b":"  ","c":3,"d":"D"}', { a: "A", d: "D" }],
  ])("reads a %s title store", (_case, raw, expected) => {
    if (raw !== null) localStorage.setItem(SESSION_TITLES_KEY, raw);
    expect(readSessionTitles()).toEqual(expected);
  });

  it("stores trimmed titles, removes on an empty one and on remove", () => {
    setSessionTitle("k1", "  春季新品  ");
    setSessionTitle("k2", "B");
    setSessionTitle("k2", "   ");
    expect(readSessionTitles()).toEqual({ k1: "春季新品" });
    removeSessionTitle("k1");
    expect(readSessionTitles()).toEqual({});
  });

  it.each([
    ["broken JSON", "[", []],
    ["an object", '{"a":1}', []],
    ["mixed entries", '["a",1,null,"b"]', ["a", "b"]],
  ])("reads a %s pinned store as a set", (_case, raw, expected) => {
    localStorage.setItem(PINNED_SESSIONS_KEY, raw);
    expect([...readPinnedSessions()]).toEqual(expected);
  });

  it("writes the pinned set as a list", () => {
    writePinnedSessions(new Set(["x", "y"]));
    expect(localStorage.getItem(PINNED_SESSIONS_KEY)).toBe('["x","y"]');
  });
});

describe("session rows", () => {
  it.each([
    ["its own label", { label: "  L  ", displayName: "D", title: "T" }, "L"],
    ["the title without a display name", { displayName: " ", title: " T " }, "T"],
    ["nothing without any", { title: "  " }, null],
    ["nothing when the display name is the origin's label", { displayName: "Feishu", origin: { label: " Feishu " } }, null],
    ["the display name otherwise", { displayName: "Listing", origin: { label: "x" } }, "Listing"],
  ])("label rule: %s", (_case, session, expected) => {
    expect(labelOf(session)).toBe(expected);
  });

  it("keys a row by sessionKey, then key, drops rows without either, and falls back to the stored title", () => {
    const titles = { "k-origin": "本地标题" };
    const pinned = new Set(["s1"]);
    expect(sessionRowOf({ sessionKey: "s1", key: "k1", preview: "p", updatedAt: 5, agent: "main" }, titles, pinned)).toEqual({
      sessionKey: "s1",
      pinned: true,
      preview: "p",
      updatedAt: 5,
      agent: "main",
    });
    expect(sessionRowOf({ key: "k-origin", displayName: "X", origin: { label: "X" } }, titles, pinned)?.title).toBe("本地标题");
    expect(sessionRowOf({ label: "no key" }, titles, pinned)).toBeNull();
  });

  it.each([
    [{ sessionKey: "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001", title: "T" }, "T"],
    [{ sessionKey: "main" }, "新对话"],
    [{ sessionKey: "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001", title: "  " }, "未命名对话 · #00a001"],
    [{ sessionKey: "agent:main:main" }, "未命名对话 · #main"],
    [{ sessionKey: "agent:x:direct:1700000000000-abc" }, "未命名对话 · #abc"],
  ])("display title of %j is %s", (row, expected) => {
    expect(displayTitle(row, "未命名对话", "新对话")).toBe(expected);
  });

  it("sorts pinned rows first, then newest first, unparseable times last", () => {
    const rows: SessionRow[] = [
      { sessionKey: "old", updatedAt: 1 },
      { sessionKey: "bad", updatedAt: "not a date" },
      { sessionKey: "pinned-old", updatedAt: 2, pinned: true },
      { sessionKey: "iso", updatedAt: "2026-12-01T10:00:00Z" },
      { sessionKey: "pinned-new", updatedAt: 3, pinned: true },
      { sessionKey: "num", updatedAt: Date.UTC(2026, 11, 1, 11) },
    ];
    expect(sortSessionRows(rows).map((r) => r.sessionKey)).toEqual(["pinned-new", "pinned-old", "num", "iso", "old", "bad"]);
  });

  it("makes keys for a new conversation with the agent id in lower case", () => {
    expect(newConversationKey("Main", "u-1")).toBe("agent:main:direct:u-1");
    expect(newConversationKey("Main")).toMatch(/^agent:main:direct:[0-9a-f-]{36}$/);
  });
});

describe("sidebar state", () => {
  it.each([
    [null, null, { activePanel: "conversation", collapsed: false }],
    ["history", "1", { activePanel: "conversation", collapsed: true }],
    ["files", "0", { activePanel: "files", collapsed: false }],
    ["skills", "yes", { activePanel: "skills", collapsed: false }],
  ])("reads panel %s and collapsed %s", (panel, collapsed, expected) => {
    if (panel !== null) localStorage.setItem("openclaw.sidebar.activePanel", panel);
    if (collapsed !== null) localStorage.setItem("openclaw.sidebar.collapsed", collapsed);
    expect(readSidebarState()).toEqual(expected);
  });

  it("toggles collapse on the active panel's button and expands another", () => {
    const shown = { activePanel: "conversation" as const, collapsed: false };
    const collapsed = clickRail(shown, "conversation");
    expect(collapsed).toEqual({ activePanel: "conversation", collapsed: true });
    expect(clickRail(collapsed, "files")).toEqual({ activePanel: "files", collapsed: false });
    writeSidebarState(collapsed);
    expect([localStorage.getItem("openclaw.sidebar.activePanel"), localStorage.getItem("openclaw.sidebar.collapsed")]).toEqual([
      "conversation",
      "1",
    ]);
  });
});

describe("default session", () => {
  const waiting = [
    { sessionKey: "agent:main:direct:old", newest: 10 },
    { sessionKey: "agent:writer:direct:w", newest: 30 },
    { sessionKey: "agent:main:direct:new", newest: 20 },
  ];
  it.each([
    ["the active agent's session with the newest waiting message", "Main", waiting, "agent:main:direct:new"],
    ["the agent's main session when none of its sessions has waiting messages", "seo", waiting, "agent:seo:main"],
    ["the agent's main session when nothing waits", "Writer", [], "agent:writer:main"],
    ["without an agent, the session with the newest waiting message", null, waiting, "agent:writer:direct:w"],
    ["without an agent and nothing waiting, none", null, [], null],
  ])("takes %s", (_case, agent, list, expected) => {
    expect(defaultSession(agent, list)).toBe(expected);
  });
});
