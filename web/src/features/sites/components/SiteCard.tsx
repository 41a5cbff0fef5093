import { Button } from "@heroui/react";
import type { SiteRecord } from "../api/site-records";
import { siteHost } from "../utils/site-address";
import { LongText } from "./LongText";
import { PreviewButton } from "./PreviewButton";
import { SiteStatusChip } from "./SiteStatusChip";

/** A site as the dashboard and the site list show it: name, host, status, preview and manage. */
export function SiteCard({ site, onManage }: { site: SiteRecord; onManage: (site: SiteRecord) => void }) {
  return (
    <div data-testid="site-card" data-site-id={site.id} className="flex flex-col gap-3 rounded-xl border border-divider bg-content1 p-4 shadow-sm">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <LongText text={site.name || "—"} className="font-semibold text-foreground" />
          <LongText text={siteHost(site) || "—"} className="text-xs text-default-500" />
        </div>
        <SiteStatusChip status={site.status} />
      </div>
      <div className="flex justify-end gap-2">
        <PreviewButton site={site} data-testid="site-preview-btn" />
        <Button size="sm" color="primary" data-testid="site-manage-btn" onPress={() => onManage(site)}>
          管理
        </Button>
      </div>
    </div>
  );
}
