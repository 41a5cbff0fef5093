// A test page that mounts the storefront's two routes inside the application's
// providers and a content area like the shell's, signed in with the token given
// in the page address: /tests/pages/storefront-harness/?token=<jwt>&path=/sites
// The site service is the one the build was pointed at (VITE_SITE_WEB_URL).

import "../../../src/index.css";
import { HeroUIProvider } from "@heroui/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter, Route, Routes } from "react-router";
import { DashboardPage, SitesPage } from "../../../src/app/routes/site-routes";
import { ContentLayoutProvider, contentAreaClass, useContentLayoutState } from "../../../src/components/shell/content-layout";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { siteApi } from "../../../src/features/sites/api/site-api";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { applyProductTheme } from "../../../src/lib/theme/apply-product-theme";
import { ThemeProvider } from "../../../src/lib/theme/ThemeProvider";

const params = new URLSearchParams(window.location.search);
useAuthStore.setState({ token: params.get("token"), enterpriseId: params.get("enterprise") ?? "ent-1" });
applyProductTheme("site");
// Tests call the client itself in the browser (multipart uploads, for one).
Object.assign(window, { __storefrontTest: { siteApi } });

function ContentArea() {
  const layout = useContentLayoutState();
  // As in the application: another site or section builds the page anew.
  const pageKey = useActiveSiteStore((s) => `${s.siteId ?? "none"}-${s.workspace}`);
  return (
    <main className="h-screen w-screen overflow-hidden bg-background" data-testid="storefront-harness">
      <ContentLayoutProvider control={layout.control}>
        <div className={contentAreaClass(layout.fullBleed)}>
          <Routes>
            <Route index element={<DashboardPage key={pageKey} />} />
            <Route path="sites" element={<SitesPage key={pageKey} />} />
          </Routes>
        </div>
      </ContentLayoutProvider>
    </main>
  );
}

function Harness() {
  const [client] = useState(() => new QueryClient());
  return (
    <QueryClientProvider client={client}>
      <ThemeProvider>
        <HeroUIProvider>
          <MemoryRouter initialEntries={[params.get("path") ?? "/"]}>
            <ContentArea />
          </MemoryRouter>
        </HeroUIProvider>
      </ThemeProvider>
    </QueryClientProvider>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
