// Pinned sessions (localStorage "openclaw:pinned-sessions"): a list of session keys read as a set.

import { storageGet, storageSet } from "../../../lib/safe-storage";

export const PINNED_SESSIONS_KEY = "openclaw:pinned-sessions";

export function readPinnedSessions(): Set<string> {
  const raw = storageGet("local", PINNED_SESSIONS_KEY);
  if (raw === null) return new Set();
  try {
    const value: unknown = JSON.parse(raw);
    return new Set(Array.isArray(value) ? value.filter((k): k is string => typeof k === "string") : []);
  } catch {
    return new Set();
  }
}

export function writePinnedSessions(keys: Set<string>): void {
  storageSet("local", PINNED_SESSIONS_KEY, JSON.stringify([...keys]));
}
