// How a routed page sits in the shell's content area. By default the page scrolls inside a padded
// area; a page that owns its layout (a sticky head over its own scroll area, a full-height chat)
// asks for the whole area instead, with `useFullBleed()` or by being wrapped in `<FullBleed>`.

import { createContext, useContext, useLayoutEffect, useState, type ReactNode } from "react";

interface ContentLayoutControl {
  /** Registers one full-bleed request; returns its release. */
  request(): () => void;
}

const ContentLayoutContext = createContext<ContentLayoutControl | null>(null);

/** Holds the content area's layout: full-bleed while at least one mounted page asks for it. */
export function useContentLayoutState(): { fullBleed: boolean; control: ContentLayoutControl } {
  const [requests, setRequests] = useState(0);
  const [control] = useState<ContentLayoutControl>(() => ({
    request() {
      setRequests((n) => n + 1);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        setRequests((n) => n - 1);
      };
    },
  }));
  return { fullBleed: requests > 0, control };
}

export function ContentLayoutProvider({ control, children }: { control: ContentLayoutControl; children: ReactNode }) {
  return <ContentLayoutContext.Provider value={control}>{children}</ContentLayoutContext.Provider>;
}

/**
 * Gives the calling page the whole content area (no padding, no scrolling of its own) while it is
 * mounted and `enabled` holds. It applies before the first paint. Outside the shell it does nothing.
 */
export function useFullBleed(enabled = true): void {
  const control = useContext(ContentLayoutContext);
  useLayoutEffect(() => {
    if (!control || !enabled) return;
    return control.request();
  }, [control, enabled]);
}

/** Route element wrapper: the wrapped page gets the whole content area. */
export function FullBleed({ children }: { children: ReactNode }) {
  useFullBleed();
  return <>{children}</>;
}

/** The content area's classes for each layout; the element stays the same so the page is not mounted again. */
export function contentAreaClass(fullBleed: boolean): string {
  return fullBleed ? "h-full min-h-0 overflow-hidden" : "h-full overflow-auto p-6";
}
