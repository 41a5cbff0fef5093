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
