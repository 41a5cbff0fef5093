// What shows while a screen's chunk is fetched.

import { Spinner } from "@heroui/react";

/**
 * The whole window: the same sign as while the session is restored, so one follows the other unseen.
 * `onLoginBackground`: on the login page's background, when the login page comes next.
 */
export function AppLoading({ onLoginBackground = false }: { onLoginBackground?: boolean }) {
  return (
    <div className={`flex h-screen items-center justify-center ${onLoginBackground ? "login-bg" : ""}`} data-testid="app-loading">
      <Spinner size="lg" />
    </div>
  );
}

/** A page inside the shell: the empty content area, with a sign only when the wait lasts. */
export function PageLoading() {
  return (
    <div className="appear-when-slow flex h-full min-h-40 items-center justify-center" data-testid="page-loading">
      <Spinner />
    </div>
  );
}
