// An action of the console's reviews and library: progress on its button while it runs,
// the list (and what else it changed) loaded again on success, the action error on failure.

import { useState } from "react";

export interface WorkshopAction {
  /** The name of the action running now, for its button's progress. */
  busy: string | null;
  /** Whether the last action failed. */
  actionError: boolean;
  /** Runs `run` as the action `name`; success loads again what it changed and resolves true. */
  act(name: string, run: () => Promise<unknown>): Promise<boolean>;
}

/** `reload`: loads again what an action changed, once it has succeeded. */
export function useWorkshopAction(reload: () => Promise<unknown>): WorkshopAction {
  const [busy, setBusy] = useState<string | null>(null);
  const [actionError, setActionError] = useState(false);
  const act = async (name: string, run: () => Promise<unknown>) => {
    setBusy(name);
    setActionError(false);
    try {
      await run();
      await reload();
      return true;
    } catch {
      setActionError(true);
      return false;
    } finally {
      setBusy(null);
    }
  };
  return { busy, actionError, act };
}
