import { Button } from "@heroui/react";
import { AmazonLogo, Plus } from "@phosphor-icons/react";
import { useAccessToken } from "../../../lib/access/access-state";
import { siteApi } from "../api/site-api";
import { sitesOf, type SiteRecord } from "../api/site-records";
import { Loaded } from "../components/Loaded";
import { PageSection } from "../components/PageSection";
import { SignInLine } from "../components/SignInLine";
import { SiteCard } from "../components/SiteCard";
import { useSiteQuery } from "../hooks/use-site-query";

export interface SiteListProps {
  onCreateSite: () => void;
  /** Without it the Amazon button is not shown. */
  onBuildFromAmazon?: () => void;
  onEnterSite: (siteId: string, site: SiteRecord) => void;
}

/** The enterprise's sites in the service's order, each to enter or preview; a failed load offers to load again. */
export function SiteList({ onCreateSite, onBuildFromAmazon, onEnterSite }: SiteListProps) {
  const token = useAccessToken();
  const load = useSiteQuery({ key: ["stores", "list"], load: () => siteApi.stores.list().then(sitesOf) });

  if (token === null) return <SignInLine text="请先登录以查看站点列表" />;
  return (
    <div className="flex flex-col gap-6" data-testid="site-list">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold text-foreground">我的站点</h1>
          <p className="text-sm text-default-500">选择站点进入管理，或新建品牌独立站</p>
        </div>
        <div className="flex gap-2">
          {onBuildFromAmazon ? (
            <Button variant="flat" startContent={<AmazonLogo size={16} />} data-testid="build-from-amazon-btn" onPress={onBuildFromAmazon}>
              从 Amazon 建站
            </Button>
          ) : null}
          <Button color="primary" startContent={<Plus size={16} />} data-testid="new-site-btn" onPress={onCreateSite}>
            新建站点
          </Button>
        </div>
      </div>
      <Loaded query={load}>
        {(sites) => (
          <PageSection title={`${sites.length} 个站点`}>
            {sites.length === 0 ? (
              <p className="text-sm text-default-500">暂无站点，点击「新建站点」开始创建</p>
            ) : (
              <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
                {sites.map((site) => (
                  <SiteCard key={site.id} site={site} onManage={(s) => onEnterSite(s.id, s)} />
                ))}
              </div>
            )}
          </PageSection>
        )}
      </Loaded>
    </div>
  );
}
