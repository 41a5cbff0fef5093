// The composer's per-session storage: the draft of the input and the input
// history (newest first, at most 50). Storage failures are ignored.

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";

export const DRAFT_PREFIX = "openclaw:draft:";
export const HISTORY_PREFIX = "openclaw:input-history:";
export const HISTORY_LIMIT = 50;

export const draftKey = (sessionKey: string) => DRAFT_PREFIX + sessionKey;

export function readDraft(sessionKey: string | null): string {
  if (!sessionKey) return "";
  return storageGet("local", draftKey(sessionKey)) ?? "";
}

/** Writes the draft; an empty input removes it. */
export function writeDraft(sessionKey: string | null, text: string): void {
  if (!sessionKey) return;
  if (text === "") storageRemove("local", draftKey(sessionKey));
  else storageSet("local", draftKey(sessionKey), text);
}

/** The session's input history, newest first; anything unreadable reads as empty. */
export function readInputHistory(sessionKey: string | null): string[] {
  if (!sessionKey) return [];
  const raw = storageGet("local", HISTORY_PREFIX + sessionKey);
  if (raw === null) return [];
  try {
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string").slice(0, HISTORY_LIMIT) : [];
  } catch {
    return [];
  }
}

/** Puts the trimmed text first (unless it already is), cuts the list to 50 and writes it. */
export function pushInputHistory(sessionKey: string | null, text: string): string[] {
  const history = readInputHistory(sessionKey);
  const entry = text.trim();
  if (!sessionKey || entry === "" || history[0] === entry) return history;
  const next = [entry, ...history].slice(0, HISTORY_LIMIT);
  storageSet("local", HISTORY_PREFIX + sessionKey, JSON.stringify(next));
  return next;
}
