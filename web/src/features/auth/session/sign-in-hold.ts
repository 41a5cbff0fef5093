// A password sign-in holds the screen from the moment its session is stored until the login page
// has finished with it (the save-password question, the hand-over to the application). Meanwhile
// the login page stays on screen: the access gate, the user-key boundary and the root do not
// replace it, so the question never appears over a half-built or blank page.

import { useSyncExternalStore } from "react";

let holds = 0;
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** Starts a hold; returns its release (safe to call more than once). */
export function holdScreenForSignIn(): () => void {
  holds += 1;
  changed();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    holds -= 1;
    changed();
  };
}

export function isScreenHeldForSignIn(): boolean {
  return holds > 0;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useScreenHeldForSignIn(): boolean {
  return useSyncExternalStore(subscribe, isScreenHeldForSignIn, isScreenHeldForSignIn);
}
