// Pinned messages of a session (sessionStorage "openclaw:pinned:<session key>"): a JSON list of message ids.

import { storageGet, storageSet } from "../../../../lib/safe-storage";

export const PINNED_MESSAGES_PREFIX = "openclaw:pinned:";

/** The session's pinned ids; an unreadable value gives none. */
export function readPinnedMessages(sessionKey: string): ReadonlySet<string> {
  const raw = storageGet("session", PINNED_MESSAGES_PREFIX + sessionKey);
  if (raw === null) return new Set();
  try {
    const value: unknown = JSON.parse(raw);
    return new Set(Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : []);
  } catch {
    return new Set();
  }
}

/** Flips a message's pin and writes the set at once; returns the new set. */
export function togglePinnedMessage(sessionKey: string, pinned: ReadonlySet<string>, messageId: string): ReadonlySet<string> {
  const next = new Set(pinned);
  if (next.has(messageId)) next.delete(messageId);
  else next.add(messageId);
  storageSet("session", PINNED_MESSAGES_PREFIX + sessionKey, JSON.stringify([...next]));
  return next;
}
