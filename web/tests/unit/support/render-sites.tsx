// Renders storefront views inside the request cache, the kit's provider and a router, as the application does.

import { HeroUIProvider } from "@heroui/react";
import { configure, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { RequestCache } from "./request-cache";

// Views wait for a real loopback server: on a loaded machine a reply can take more than the
// default second, and rendering the kit's widgets more than the default test time.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

export interface RenderedLocation {
  pathname: string;
  state: unknown;
}

/** Renders `element` at `path`; `location()` tells where the router is now. */
export function renderSites(element: ReactElement, options: { path?: string; state?: unknown } = {}) {
  const seen: RenderedLocation = { pathname: "", state: null };
  function Spy() {
    const location = useLocation();
    seen.pathname = location.pathname;
    seen.state = location.state;
    return null;
  }
  const result = render(
    <RequestCache>
      <HeroUIProvider>
        <MemoryRouter initialEntries={[{ pathname: options.path ?? "/sites", state: options.state ?? null }]}>
          <Spy />
          <Routes>
            <Route path="*" element={element} />
          </Routes>
        </MemoryRouter>
      </HeroUIProvider>
    </RequestCache>,
  );
  return { ...result, location: () => ({ ...seen }) };
}
