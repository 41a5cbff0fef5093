// The saves and deletes of a storefront page: each runs, then loads again what it changed;
// a failure goes to the page's message line in the service's words (or the action's own).
//
// The line belongs to the attempt that wrote it: an action that starts clears it, and an
// action that succeeds clears a failure of one that started before it (a later one's stays).

import { useCallback, useRef, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { useSiteCache } from "./use-site-query";

export interface SiteActions {
  /** The page's message line: failures of saves and deletes, and checks before them. */
  message: string;
  /** Writes the line for a check of the page's own (a new attempt, as an action is). */
  setMessage(text: string): void;
  /** Runs `action`; success loads again the loads under each of `changes` and resolves true. */
  act(action: () => Promise<unknown>, fallback: string): Promise<boolean>;
}

/** The message line and the attempt that wrote it (attempts are numbered as they start). */
interface Line {
  text: string;
  attempt: number;
}

/** `changes`: the keys (as given to useSiteQuery) of the loads a save on this page changes. */
export function useSiteActions(changes: ReadonlyArray<readonly unknown[]>): SiteActions {
  const cache = useSiteCache();
  const [line, setLine] = useState<Line>({ text: "", attempt: 0 });
  const attempts = useRef(0);
  const setMessage = useCallback((text: string) => {
    attempts.current += 1;
    setLine({ text, attempt: attempts.current });
  }, []);
  const act = useCallback(
    async (action: () => Promise<unknown>, fallback: string) => {
      attempts.current += 1;
      const attempt = attempts.current;
      setLine({ text: "", attempt });
      try {
        await action();
      } catch (reason) {
        setLine({ text: errorText(reason, fallback), attempt });
        return false;
      }
      setLine((shown) => (shown.attempt < attempt ? { text: "", attempt } : shown));
      for (const key of changes) void cache.invalidate(key);
      return true;
    },
    // The keys are the page's fixed lists; their contents, not their identity, matter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [cache, JSON.stringify(changes)],
  );
  return { message: line.text, setMessage, act };
}
