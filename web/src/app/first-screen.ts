// What decides the first screen, done before the first render so that the first screen drawn is
// the one that stays (no status screen, then a spinner, then the login page): the session
// restored, the launcher's pending hand-offs exchanged, and with a company history the company
// field's chunk fetched.

import { preloadLoginFields } from "../features/auth/login/LoginPage";
import { hasKeptSession } from "../features/auth/session/tokens";
import { useAuthStore } from "../features/auth/stores/auth-store";
import { sleep } from "../lib/async/sleep";
import { exchangePendingHandoffs } from "./handoff-intake";

/** The longest the first render waits (a hand-off exchanged over a slow network, say). */
export const FIRST_SCREEN_WAIT_MS = 3000;

let preparation: Promise<void> | null = null;
let prepared = false;

async function restoreThenTakeHandoffs(): Promise<void> {
  const auth = useAuthStore.getState();
  if (auth.token === null) await auth.hydrate();
  await exchangePendingHandoffs((ticket) => useAuthStore.getState().exchangeTicket(ticket));
}

/** Prepares the first screen, once per page: every later call shares the same work. */
export function prepareFirstScreen(): Promise<void> {
  preparation ??= Promise.all([restoreThenTakeHandoffs(), preloadLoginFields()]).then(() => {
    prepared = true;
  });
  return preparation;
}

/** Whether the first screen is decided: the root then shows it from its first render. */
export function firstScreenPrepared(): boolean {
  return prepared;
}

/**
 * When the first render may come: once the first screen is prepared, or after
 * `FIRST_SCREEN_WAIT_MS` at most. A start that keeps a session renders at once: renewing it may
 * take the network, and the access check's waiting screen says what happens meanwhile.
 */
export function firstScreenDecided(): Promise<void> {
  const preparing = prepareFirstScreen();
  if (hasKeptSession()) return Promise.resolve();
  return Promise.race([preparing, sleep(FIRST_SCREEN_WAIT_MS)]);
}
