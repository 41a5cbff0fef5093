import { useCallback, useEffect, useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { failureText } from "../../utils/failure-text";
import { LOAD_FAILED } from "./catalogue-texts";

export interface PageList<T> {
  token: string | null;
  value: T | null;
  loading: boolean;
  /** The page's message line: load, save and delete failures. */
  error: string;
  setError: (text: string) => void;
  reload: () => void;
  /** Runs a save or delete: success reloads the page, failure shows its message (or `fallback`). */
  act: (action: () => Promise<unknown>, fallback: string) => Promise<boolean>;
}

/**
 * A storefront page's data: loaded with a token on mount, when the token changes
 * and on `reload()`. A failed load shows its message and keeps what was shown.
 */
export function usePageList<T>(load: () => Promise<T>): PageList<T> {
  const token = useAccessToken();
  const [value, setValue] = useState<T | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    if (!token) return;
    let current = true;
    setLoading(true);
    load().then(
      (loaded) => {
        if (!current) return;
        setValue(loaded);
        setError("");
      },
      (reason) => current && setError(failureText(reason, LOAD_FAILED)),
    ).finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [token, reloads]);

  const act = useCallback(
    async (action: () => Promise<unknown>, fallback: string) => {
      try {
        await action();
        reload();
        return true;
      } catch (reason) {
        setError(failureText(reason, fallback));
        return false;
      }
    },
    [reload],
  );

  return { token, value, loading, error, setError, reload, act };
}
