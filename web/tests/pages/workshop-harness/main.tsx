// A page for the page tests only (built beside the application, never shipped):
// the template workshop console as the extension console mounts it (below a request cache), for the site
// and language given in the query (?site=site_1&lang=zh-CN), with a test token.

import "../../../src/index.css";
import { HeroUIProvider } from "@heroui/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { bindAccessState } from "../../../src/lib/access/access-state";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { TemplateWorkshopConsole } from "../../../src/features/sites/workshop/TemplateWorkshopConsole";
import { applyProductTheme } from "../../../src/lib/theme/apply-product-theme";

const params = new URLSearchParams(location.search);
const access = { token: params.get("token") ?? "harness-access-token", enterpriseId: "ent-1" };
bindAccessState({ getState: () => access, subscribe: () => () => {} });
useActiveSiteStore.getState().enterSite(params.get("site") ?? "site_1");
applyProductTheme("site");

const client = new QueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <HeroUIProvider>
        <main className="min-h-screen bg-background p-6 text-foreground">
          <TemplateWorkshopConsole uiLanguage={params.get("lang") ?? "zh-CN"} />
        </main>
      </HeroUIProvider>
    </QueryClientProvider>
  </StrictMode>,
);
