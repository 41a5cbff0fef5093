// The signed-in application: the shell with the storefront's routes. Loaded as a chunk of its
// own behind the login page; each route's page is a chunk again (the storefront), fetched when
// the route is first shown or, for the first page, ahead of it (preloadFirstPage).

import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { Suspense, useEffect, useState, type ReactNode } from "react";
import { BrowserRouter, Navigate, Route, Routes } from "react-router";
import { useActiveSiteStore } from "../../features/sites/stores/active-site-store";
import { preloadable } from "../../lib/lazy/preloadable";
import { setUpTranslations } from "../i18n/i18n";
import { PageErrorBoundary } from "../PageErrorBoundary";
import { ProductShell } from "../shell-config";
import { PageLoading } from "./loading";

/** The translation store (the shell's and the assistant's texts) comes with this chunk. */
export const translationsReady: Promise<unknown> = setUpTranslations();

const DashboardPage = preloadable(() => import("./site-routes").then((m) => m.DashboardPage));
const SitesPage = preloadable(() => import("./site-routes").then((m) => m.SitesPage));

/** Fetches the page shown first after a sign-in. */
export function preloadFirstPage(): Promise<unknown> {
  return DashboardPage.preload();
}

/** One request cache per signed-in user: made at the sign-in, dropped with the user. */
function RequestCache({ children }: { children: ReactNode }) {
  const [client] = useState(() => new QueryClient());
  useEffect(() => () => client.clear(), [client]);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

/** Key of a page's error boundary: a change of site or workspace rebuilds the page. */
function pageKey(prefix: string, siteId: string | null, workspace: string): string {
  return `${prefix}-${siteId ?? "none"}-${workspace}`;
}

export function SignedInRoutes() {
  // Entering another site or showing another section rebuilds the page and clears a caught error.
  const siteId = useActiveSiteStore((s) => s.siteId);
  const workspace = useActiveSiteStore((s) => s.workspace);
  return (
    <BrowserRouter>
      <RequestCache>
        <Routes>
          <Route element={<ProductShell />}>
            <Route
              index
              element={
                <PageErrorBoundary key={pageKey("home", siteId, workspace)}>
                  <Suspense fallback={<PageLoading />}>
                    <DashboardPage />
                  </Suspense>
                </PageErrorBoundary>
              }
            />
            <Route
              path="sites"
              element={
                <PageErrorBoundary key={pageKey("sites", siteId, workspace)}>
                  <Suspense fallback={<PageLoading />}>
                    <SitesPage />
                  </Suspense>
                </PageErrorBoundary>
              }
            />
          </Route>
          <Route path="*" element={<Navigate to="/" replace />} />
        </Routes>
      </RequestCache>
    </BrowserRouter>
  );
}
