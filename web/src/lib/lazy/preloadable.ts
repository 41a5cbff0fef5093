// A component loaded as a chunk of its own that can be fetched ahead of its first use. Once its
// chunk has arrived it renders at once, without going through the Suspense fallback, so a screen
// that was loaded ahead (the application behind the login page, say) never shows a fallback.
// As with React's lazy(), a failed fetch stays failed (the chunks are compiled into the program).

import { createElement, lazy, type ComponentType } from "react";

export type PreloadableComponent<P extends object> = ComponentType<P> & {
  /** Fetches the chunk; once under way or done, the same promise. */
  preload(): Promise<ComponentType<P>>;
};

export function preloadable<P extends object>(load: () => Promise<ComponentType<P>>): PreloadableComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => (loading ??= load().then((component) => (loaded = component)));
  const Lazy = lazy(async () => ({ default: await preload() }));
  function Preloadable(props: P) {
    return createElement((loaded ?? Lazy) as ComponentType<P>, props);
  }
  return Object.assign(Preloadable, { preload });
}
