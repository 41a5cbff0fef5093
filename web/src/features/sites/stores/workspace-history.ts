// The entered site and its section, also kept in the page's current history entry. A page loaded
// again at that entry (the desktop host does so when its web process has ended) opens the
// workspace where it was; a page started anew has no such entry and begins with no site entered.

const ENTRY_KEY = "korvexWorkspace";

export interface SavedWorkspace {
  siteId: string;
  workspace: string;
}

/** What the current history entry holds, or null. */
export function savedWorkspace(): SavedWorkspace | null {
  if (typeof window === "undefined") return null;
  const saved = (window.history.state as Record<string, unknown> | null)?.[ENTRY_KEY] as Partial<SavedWorkspace> | null | undefined;
  if (!saved || typeof saved.siteId !== "string" || saved.siteId === "" || typeof saved.workspace !== "string") return null;
  return { siteId: saved.siteId, workspace: saved.workspace };
}

/** Keeps the entered site (none: null) and section in the current history entry, beside what the router keeps there. */
export function saveWorkspace(siteId: string | null, workspace: string): void {
  if (typeof window === "undefined") return;
  const state = (window.history.state as Record<string, unknown> | null) ?? {};
  window.history.replaceState({ ...state, [ENTRY_KEY]: siteId === null ? null : { siteId, workspace } }, "");
}
