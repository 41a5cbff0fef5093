// Why the user sees the login page when the session did not end by their own hand: the platform
// ended it (a refresh answered 401), or it could not be reached to restore it. The login page
// shows the notice until a session is stored again or the user signs out.

import { useSyncExternalStore } from "react";

let notice: string | null = null;
const listeners = new Set<() => void>();

export function sessionNotice(): string | null {
  return notice;
}

export function setSessionNotice(next: string | null): void {
  if (next === notice) return;
  notice = next;
  for (const listener of Array.from(listeners)) listener();
}

export function onSessionNotice(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The current notice, kept up to date. */
export function useSessionNotice(): string | null {
  return useSyncExternalStore(onSessionNotice, sessionNotice, sessionNotice);
}
