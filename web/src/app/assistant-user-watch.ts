// The assistant's gateway and the token beside it belong to the user they were started for.
// When that user signs out, their session ends ("会话已过期，请重新登录") or another user takes
// their place (a hand-off ticket of another user), the program is told to end them: it stops the
// gateway it started for that user and takes their token out of `user-jwt`.

import { endedUser } from "../features/assistant/runtime/assistant-user";
import { stopRuntime } from "../features/assistant/runtime/runtime-commands";
import { useAuthStore } from "../features/auth/stores/auth-store";
import { isCommandNotFound, isDesktopHost } from "../host/bridge";
import { DesktopHostBridge } from "../host/desktop-host-bridge";

/** Follows the signed-in user for the life of the page; returns the stop of the following. */
export function followAssistantUser(): () => void {
  return useAuthStore.subscribe((next, previous) => {
    const ended = endedUser(previous, next);
    if (!ended || !isDesktopHost()) return;
    stopRuntime(DesktopHostBridge, ended).catch((reason: unknown) => {
      // A host without the service runs no gateway to stop.
      if (!isCommandNotFound(reason)) console.error("[openclaw] stop_openclaw_runtime failed:", reason);
    });
  });
}
