// The storefront's two routes: the multi-site dashboard ("/") and the site manager ("/sites").

import { useNavigate } from "react-router";
import { SiteDashboard } from "../../features/sites/dashboard/SiteDashboard";
import { useActiveSiteStore } from "../../features/sites/stores/active-site-store";
import { useSiteWizardStore } from "../../features/sites/stores/site-wizard-store";
import type { SectionPages } from "../../features/sites/workspace/section-pages";
import { SiteManagerPage, type SitesNavigationState } from "../../features/sites/workspace/SiteManagerPage";

// Workspace sections whose pages come from other features.
const hostedSectionPages: SectionPages = {};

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
