// Loads a list some time after the last change of its inputs; a newer change
// cancels the wait, and a reply that arrives after a newer load started is dropped.

import { useEffect, useRef, useState } from "react";

export const STORE_SEARCH_DEBOUNCE_MS = 200;

export function useDebouncedList<T>(load: () => Promise<T[]>, inputs: readonly unknown[]) {
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(false);
  const latestLoad = useRef(load);
  latestLoad.current = load;
  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      setLoading(true);
      latestLoad
        .current()
        .then(
          (list) => current && setItems(list),
          () => current && setItems([]),
        )
        .finally(() => current && setLoading(false));
    }, STORE_SEARCH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, inputs);
  return { items, setItems, loading };
}
