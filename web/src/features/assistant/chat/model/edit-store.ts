// Local versions of edited messages (sessionStorage "openclaw:edit:<session key>"):
// message id → {messageId, versions}, oldest first, at most 20 versions.

import { storageGet, storageRemove, storageSet } from "../../../../lib/safe-storage";
import { isObject } from "./message-text";
import type { ChatMessage } from "./types";

export const EDIT_STORE_PREFIX = "openclaw:edit:";
export const MAX_VERSIONS = 20;

export interface EditVersion {
  content: string;
  editedAt: number;
}

export interface EditEntry {
  messageId: string;
  versions: EditVersion[];
}

export type EditStore = Record<string, EditEntry>;

const versionOf = (value: unknown): EditVersion | null =>
  isObject(value) && typeof value.content === "string" ? { content: value.content, editedAt: typeof value.editedAt === "number" ? value.editedAt : 0 } : null;

/** The session's edit store; an unreadable value gives an empty store. The older form {content, editedAt} reads as one version. */
export function readEditStore(sessionKey: string): EditStore {
  const raw = storageGet("session", EDIT_STORE_PREFIX + sessionKey);
  if (raw === null) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!isObject(value)) return {};
  const store: EditStore = {};
  for (const [messageId, entry] of Object.entries(value)) {
    if (!isObject(entry)) continue;
    const versions = Array.isArray(entry.versions)
      ? entry.versions.map(versionOf).filter((v): v is EditVersion => v !== null)
      : [versionOf(entry)].filter((v): v is EditVersion => v !== null);
    if (versions.length > 0) store[messageId] = { messageId, versions: versions.slice(-MAX_VERSIONS) };
  }
  return store;
}

/** Writes the store; an empty store removes the key. */
export function writeEditStore(sessionKey: string, store: EditStore): void {
  const key = EDIT_STORE_PREFIX + sessionKey;
  if (Object.keys(store).length === 0) storageRemove("session", key);
  else storageSet("session", key, JSON.stringify(store));
}

/**
 * Records a new version of a message: the same content as the latest version only renews
 * its time; otherwise the version is appended and the list cut to the latest 20.
 */
export function recordEdit(sessionKey: string, messageId: string, content: string, now = Date.now()): EditStore {
  const store = readEditStore(sessionKey);
  if (!sessionKey || !messageId) return store;
  const versions = store[messageId]?.versions ?? [];
  const latest = versions[versions.length - 1];
  const next =
    latest && latest.content === content
      ? [...versions.slice(0, -1), { content, editedAt: now }]
      : [...versions, { content, editedAt: now }].slice(-MAX_VERSIONS);
  const updated = { ...store, [messageId]: { messageId, versions: next } };
  writeEditStore(sessionKey, updated);
  return updated;
}

/** Every message with versions takes the content of its latest version. */
export function applyEdits(messages: ChatMessage[], store: EditStore): ChatMessage[] {
  return messages.map((m) => {
    const versions = store[m.id]?.versions;
    const latest = versions?.[versions.length - 1];
    return latest && latest.content !== m.content ? { ...m, content: latest.content } : m;
  });
}
