import { Button } from "@heroui/react";
import { Suspense, useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import type { SiteRecord } from "../api/site-records";
import { AmazonSiteBuilder } from "../builder/AmazonSiteBuilder";
import { LoadingArea } from "../components/LoadingArea";
import { SiteList } from "../list/SiteList";
import { useActiveSiteStore } from "../stores/active-site-store";
import { useSiteWizardStore } from "../stores/site-wizard-store";
import { saveWorkspace } from "../stores/workspace-history";
import { SiteCreationWizard } from "../wizard/SiteCreationWizard";
import { sectionPages as ownSectionPages, type SectionPages } from "./section-pages";
import { SectionPlaceholder } from "./SectionPlaceholder";
import { SiteWorkspaceFrame } from "./SiteWorkspaceFrame";
import { isWorkspaceKey } from "./workspace-sections";

/** Navigation state with which the dashboard asks "/sites" to open the wizard. */
export interface SitesNavigationState {
  wizard?: boolean;
}

const asksForWizard = (state: unknown): boolean => (state as SitesNavigationState | null)?.wizard === true;

export interface SiteManagerPageProps {
  /** Section pages that the application supplies from other features (the assistant under "copilot"). */
  sectionPages?: SectionPages;
}

function BackToList({ testId, onPress }: { testId: string; onPress: () => void }) {
  return (
    <Button variant="light" size="sm" className="self-start" data-testid={testId} onPress={onPress}>
      ← 返回站点列表
    </Button>
  );
}

/** Route "/sites": the creation wizard, the Amazon builder, the entered site's workspace, or the site list. */
export function SiteManagerPage({ sectionPages: hosted = {} }: SiteManagerPageProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const [wizardShown, setWizardShown] = useState(() => asksForWizard(location.state));
  const [builderShown, setBuilderShown] = useState(false);
  const { siteId, workspace, enterSite, setWorkspace, clearSite } = useActiveSiteStore();
  const resetWizard = useSiteWizardStore((s) => s.reset);

  // The dashboard's request is consumed: a later mount of this page does not open the wizard again.
  useEffect(() => {
    if (asksForWizard(location.state)) navigate(location.pathname, { replace: true, state: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The workspace shown is kept in this history entry: a load of the entry opens it again.
  useEffect(() => saveWorkspace(siteId, workspace), [siteId, workspace]);

  const closeWizard = () => {
    setWizardShown(false);
    resetWizard();
  };

  if (wizardShown) {
    return (
      <div className="flex flex-col gap-4">
        <BackToList testId="wizard-back-btn" onPress={closeWizard} />
        <SiteCreationWizard
          onPublishSuccess={(site: SiteRecord) => {
            enterSite(site.id, site);
            closeWizard();
          }}
        />
      </div>
    );
  }

  if (builderShown) {
    return (
      <div className="flex flex-col gap-4">
        <BackToList testId="builder-back-btn" onPress={() => setBuilderShown(false)} />
        <AmazonSiteBuilder
          onPublishSuccess={(site: SiteRecord) => {
            setBuilderShown(false);
            enterSite(site.id, site);
          }}
        />
      </div>
    );
  }

  if (siteId !== null) {
    const Page = isWorkspaceKey(workspace) ? (hosted[workspace] ?? ownSectionPages[workspace]) : undefined;
    const onSiteDeleted = () => {
      clearSite();
      setWizardShown(false);
      navigate("/sites");
    };
    return (
      <SiteWorkspaceFrame>
        {Page ? (
          <Suspense fallback={<LoadingArea />}>
            <Page siteId={siteId} onNavigate={setWorkspace} onSiteDeleted={onSiteDeleted} />
          </Suspense>
        ) : isWorkspaceKey(workspace) ? (
          <SectionPlaceholder sectionKey={workspace} />
        ) : null}
      </SiteWorkspaceFrame>
    );
  }

  return (
    <SiteList
      onCreateSite={() => {
        resetWizard();
        setWizardShown(true);
      }}
      onBuildFromAmazon={() => setBuilderShown(true)}
      onEnterSite={(id, site) => enterSite(id, site)}
    />
  );
}
