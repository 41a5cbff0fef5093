// Which tabs of a strip do not fit: every child with a `data-tab-key` that the strip
// (overflow hidden) does not show whole. The top bar hides them and lists them in its
// "More" menu, so that every tab stays one click or one key away at any width.

import { useEffect, useState, type RefObject } from "react";

/** A tab counts as shown when this share of it is inside the strip. */
const SHOWN_RATIO = 0.99;

export function useHiddenTabs(strip: RefObject<HTMLElement | null>, keys: readonly string[]): ReadonlySet<string> {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    const root = strip.current;
    // Without the observer (a page that lays nothing out) every tab counts as shown.
    if (!root || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) =>
        setHidden((current) => {
          const next = new Set(current);
          for (const entry of entries) {
            const key = (entry.target as HTMLElement).dataset.tabKey;
            if (!key) continue;
            if (entry.isIntersecting && entry.intersectionRatio >= SHOWN_RATIO) next.delete(key);
            else next.add(key);
          }
          return next.size === current.size && [...next].every((key) => current.has(key)) ? current : next;
        }),
      { root, threshold: [0, SHOWN_RATIO, 1] },
    );
    for (const tab of root.querySelectorAll<HTMLElement>("[data-tab-key]")) observer.observe(tab);
    return () => observer.disconnect();
  }, [strip, keys]);
  return hidden;
}
