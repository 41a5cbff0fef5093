// Whose assistant this is. A gateway, its conversations and what the assistant keeps in the
// browser's storage belong to the user they were made for: the signed-in user's key, the token's
// subject, ":" and the enterprise id (as the desktop program derives it for a start).

import { jwtPayloadOf } from "../gateway/base64url";
import type { RuntimeIdentity } from "./runtime-commands";

/** The signed-in state as the host hands it over: the access token and the enterprise. */
export interface SignedInUser {
  token: string | null;
  enterpriseId: string | null;
}

/** "<subject>:<enterprise id>", with "unknown" for a token without a text subject and "none" without an enterprise. */
export function assistantUserKey(token: string, enterpriseId: string | null): string {
  const sub = jwtPayloadOf(token)?.sub;
  return `${typeof sub === "string" ? sub : "unknown"}:${enterpriseId ?? "none"}`;
}

/**
 * The user whose assistant ends with this change of the signed-in state: the previous user when
 * they signed out, their session ended, or another user took their place; null for a renewal of
 * the same user's token, or when nobody was signed in.
 */
export function endedUser(previous: SignedInUser, next: SignedInUser): RuntimeIdentity | null {
  if (!previous.token) return null;
  const ended = { jwt: previous.token, enterpriseId: previous.enterpriseId };
  if (!next.token) return ended;
  return assistantUserKey(previous.token, previous.enterpriseId) === assistantUserKey(next.token, next.enterpriseId) ? null : ended;
}

/** The user the stored assistant state belongs to (local storage). */
export const STORED_STATE_OWNER_KEY = "openclaw:owner";

/** Every key of the assistant's stored state: "openclaw:…" and "openclaw.…" (sidebar) keys. */
export function isAssistantStorageKey(key: string): boolean {
  return key.startsWith("openclaw:") || key.startsWith("openclaw.");
}

function storages(): Storage[] {
  const found: Storage[] = [];
  for (const pick of [() => window.localStorage, () => window.sessionStorage]) {
    try {
      found.push(pick());
    } catch {
      /* a storage the page may not use holds nothing of anyone */
    }
  }
  return found;
}

/**
 * Makes the stored assistant state (waiting messages, drafts, input history, titles, pins, stored
 * choices, the files root) the user's before anything reads it: state kept for another user goes
 * first, from both storages. The first storage holds the owner; state kept before owners were
 * noted has none and is taken as the user's (it lost nothing before either). Returns whether the
 * state was another user's (what the page holds in memory of it must go too).
 */
export function claimStoredState(userKey: string, stores: Storage[] = storages()): boolean {
  const [owning] = stores;
  if (!owning) return false;
  try {
    const owner = owning.getItem(STORED_STATE_OWNER_KEY);
    if (owner === userKey) return false;
    if (owner === null) {
      owning.setItem(STORED_STATE_OWNER_KEY, userKey);
      return false;
    }
    for (const store of stores) {
      const keys: string[] = [];
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i);
        if (key !== null && isAssistantStorageKey(key)) keys.push(key);
      }
      for (const key of keys) store.removeItem(key);
    }
    owning.setItem(STORED_STATE_OWNER_KEY, userKey);
  } catch {
    /* a storage that refuses holds nothing the page can read either */
  }
  return true;
}
