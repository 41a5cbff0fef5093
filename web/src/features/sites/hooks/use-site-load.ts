import { useEffect, useState } from "react";

export interface SiteLoad<T> {
  loading: boolean;
  value: T | null;
}

/**
 * Runs `load` on mount and whenever `deps` change, while `enabled`. A reply of a
 * run that was superseded or whose view has gone is dropped. `load` should not
 * reject (map failures to empty values): a rejection counts as no value.
 */
export function useSiteLoad<T>(enabled: boolean, load: () => Promise<T>, deps: unknown[]): SiteLoad<T> {
  const [state, setState] = useState<SiteLoad<T>>({ loading: enabled, value: null });
  useEffect(() => {
    if (!enabled) {
      setState({ loading: false, value: null });
      return;
    }
    let current = true;
    setState((s) => ({ loading: true, value: s.value }));
    load().then(
      (value) => current && setState({ loading: false, value }),
      () => current && setState({ loading: false, value: null }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled, ...deps]);
  return state;
}
