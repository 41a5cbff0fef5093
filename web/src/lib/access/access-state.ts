// The signed-in state as features read it: the access token and enterprise of
// the current session. The sign-in kit binds its store here once when it loads,
// so features (storefront, assistant) read the session without importing each other.

import { useSyncExternalStore } from "react";

export interface AccessState {
  token: string | null;
  enterpriseId: string | null;
}

export interface AccessSource {
  getState(): AccessState;
  subscribe(listener: () => void): () => void;
}

const SIGNED_OUT: AccessState = { token: null, enterpriseId: null };
const nobody: AccessSource = { getState: () => SIGNED_OUT, subscribe: () => () => {} };

let source: AccessSource = nobody;

/** Makes `source` the one that features read; the sign-in kit calls it at load. */
export function bindAccessState(next: AccessSource): void {
  source = next;
  if (changeListeners.size > 0) followSource();
}

/** The state right now (outside rendering). */
export function currentAccess(): AccessState {
  return source.getState();
}

/** The access token, re-rendering when it changes. */
export function useAccessToken(): string | null {
  return useSyncExternalStore(
    (listener) => source.subscribe(listener),
    () => source.getState().token,
  );
}

/** The enterprise id, re-rendering when it changes. */
export function useEnterpriseId(): string | null {
  return useSyncExternalStore(
    (listener) => source.subscribe(listener),
    () => source.getState().enterpriseId,
  );
}

/** Told of each change of the signed-in state: what it was, and what it is now. */
export type AccessChangeListener = (previous: AccessState, next: AccessState) => void;

const changeListeners = new Set<AccessChangeListener>();
let lastSeen: AccessState = SIGNED_OUT;
let unsubscribeSource: (() => void) | null = null;

function followSource(): void {
  unsubscribeSource?.();
  lastSeen = source.getState();
  unsubscribeSource = source.subscribe(() => {
    const next = source.getState();
    const previous = lastSeen;
    if (previous.token === next.token && previous.enterpriseId === next.enterpriseId) return;
    lastSeen = next;
    for (const listener of Array.from(changeListeners)) listener(previous, next);
  });
}

/**
 * Tells `listener` of every change of the signed-in state from now on, whichever store the sign-in
 * kit binds (before or after this call). Returns a function that stops it.
 */
export function onAccessChange(listener: AccessChangeListener): () => void {
  if (changeListeners.size === 0) followSource();
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

/**
 * Who is signed in, as one text: the access token's subject ("unknown" without a text subject),
 * ":" and the enterprise id ("none" without one); null when nobody is. A renewed token of the same
 * user in the same enterprise gives the same text.
 */
export function signedInUser(state: AccessState): string | null {
  if (!state.token) return null;
  let subject = "unknown";
  const parts = state.token.split(".");
  if (parts.length === 3) {
    try {
      const base64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
      const bytes = Uint8Array.from(atob(base64 + "=".repeat((4 - (base64.length % 4)) % 4)), (c) => c.charCodeAt(0));
      const payload: unknown = JSON.parse(new TextDecoder().decode(bytes));
      const sub = payload && typeof payload === "object" ? (payload as { sub?: unknown }).sub : undefined;
      if (typeof sub === "string") subject = sub;
    } catch {
      /* a token that does not decode names no subject */
    }
  }
  return `${subject}:${state.enterpriseId ?? "none"}`;
}
