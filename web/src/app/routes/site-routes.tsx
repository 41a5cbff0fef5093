// The storefront's two routes: the multi-site dashboard ("/") and the site manager ("/sites").

import { lazy } from "react";
import { useNavigate } from "react-router";
import { useAuthStore } from "../../features/auth/stores/auth-store";
import { SiteDashboard } from "../../features/sites/dashboard/SiteDashboard";
import { useActiveSiteStore } from "../../features/sites/stores/active-site-store";
import { useSiteWizardStore } from "../../features/sites/stores/site-wizard-store";
import type { SectionPages } from "../../features/sites/workspace/section-pages";
import { SiteManagerPage, type SitesNavigationState } from "../../features/sites/workspace/SiteManagerPage";

// The assistant loads as its own chunk when its section is first shown.
const CopilotChatPanel = lazy(() => import("../../features/assistant/CopilotChatPanel").then((m) => ({ default: m.CopilotChatPanel })));

function CopilotSection() {
  const token = useAuthStore((s) => s.token);
  const enterpriseId = useAuthStore((s) => s.enterpriseId);
  return <CopilotChatPanel token={token} enterpriseId={enterpriseId} />;
}

// Workspace sections whose pages come from other features.
const hostedSectionPages: SectionPages = { copilot: CopilotSection };

export function DashboardPage() {
  const navigate = useNavigate();
  return (
    <section data-testid="page-dashboard">
      <SiteDashboard
        onManageSite={(siteId, site) => {
          useActiveSiteStore.getState().enterSite(siteId, site);
          navigate("/sites");
        }}
        onCreateSite={() => {
          useSiteWizardStore.getState().reset();
          navigate("/sites", { state: { wizard: true } satisfies SitesNavigationState });
        }}
      />
    </section>
  );
}

export function SitesPage() {
  return (
    <section data-testid="page-sites" className="h-full">
      <SiteManagerPage sectionPages={hostedSectionPages} />
    </section>
  );
}
