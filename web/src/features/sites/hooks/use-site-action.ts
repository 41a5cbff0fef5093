// The saves and deletes of a storefront page: each runs, then loads again what it changed;
// a failure goes to the page's message line in the service's words (or the action's own).

import { useCallback, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { useSiteCache } from "./use-site-query";

export interface SiteActions {
  /** The page's message line: failures of saves and deletes, and checks before them. */
  message: string;
  setMessage(text: string): void;
  /** Runs `action`; success loads again the loads under each of `changes` and resolves true. */
  act(action: () => Promise<unknown>, fallback: string): Promise<boolean>;
}

/** `changes`: the keys (as given to useSiteQuery) of the loads a save on this page changes. */
export function useSiteActions(changes: ReadonlyArray<readonly unknown[]>): SiteActions {
  const cache = useSiteCache();
  const [message, setMessage] = useState("");
  const act = useCallback(
    async (action: () => Promise<unknown>, fallback: string) => {
      try {
        await action();
      } catch (reason) {
        setMessage(errorText(reason, fallback));
        return false;
      }
      for (const key of changes) void cache.invalidate(key);
      return true;
    },
    // The keys are the page's fixed lists; their contents, not their identity, matter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [cache, JSON.stringify(changes)],
  );
  return { message, setMessage, act };
}
