import { Button } from "@heroui/react";
import { Plus, Storefront } from "@phosphor-icons/react";
import { formatDateTime } from "../../../lib/format/date";
import { useAccessToken } from "../../../lib/access/access-state";
import { siteApi } from "../api/site-api";
import { ordersOf, sitesOf, type SiteRecord } from "../api/site-records";
import { LoadFailure } from "../components/LoadFailure";
import { LoadingArea } from "../components/LoadingArea";
import { PageSection } from "../components/PageSection";
import { RecentOrderRow } from "../components/RecentOrderRow";
import { SignInLine } from "../components/SignInLine";
import { SiteCard } from "../components/SiteCard";
import { StatCard } from "../components/StatCard";
import { awaitingFirstAnswer, retryFailedLoads, useSiteQuery } from "../hooks/use-site-query";
import { dollars, gmvText } from "../utils/order-figures";

export interface SiteDashboardProps {
  onManageSite: (siteId: string, site: SiteRecord) => void;
  onCreateSite: () => void;
}

function NewSiteButton({ onPress }: { onPress: () => void }) {
  return (
    <Button color="primary" startContent={<Plus size={16} />} data-testid="new-site-btn" onPress={onPress}>
      新建站点
    </Button>
  );
}

/**
 * All sites of the enterprise at a glance: totals, a card per site and the latest orders.
 * The site list and the orders load together and show once both have answered. A failed
 * load is shown as such with a way to load again, never as "no sites" or "no orders"; one
 * press loads again every load that failed. A site list shown from the cache whose refresh
 * failed says so above it.
 */
export function SiteDashboard({ onManageSite, onCreateSite }: SiteDashboardProps) {
  const token = useAccessToken();
  const sitesLoad = useSiteQuery({ key: ["stores", "list"], load: () => siteApi.stores.list().then(sitesOf) });
  const ordersLoad = useSiteQuery({ key: ["orders", "list"], load: () => siteApi.orders.list().then(ordersOf) });

  if (token === null) return <SignInLine text="请先登录以使用此功能" />;
  if (awaitingFirstAnswer(sitesLoad) || awaitingFirstAnswer(ordersLoad)) return <LoadingArea />;
  const retry = retryFailedLoads([sitesLoad, ordersLoad]);
  const sites = sitesLoad.data;
  if (sites === undefined) {
    return sitesLoad.isError ? <LoadFailure error={sitesLoad.error} {...retry} /> : <LoadingArea />;
  }
  const sitesFailure = sitesLoad.isError ? <LoadFailure error={sitesLoad.error} {...retry} inline /> : null;
  const orders = ordersLoad.data ?? null;
  const ordersFailure = ordersLoad.isError ? <LoadFailure error={ordersLoad.error} {...retry} inline /> : null;

  if (sites.length === 0) {
    return (
      <div data-testid="dashboard-empty" className="mx-auto flex max-w-md flex-col items-center gap-3 py-20 text-center">
        {sitesFailure}
        <Storefront size={48} className="text-primary" weight="duotone" aria-hidden />
        <h2 className="text-lg font-semibold text-foreground">还没有品牌独立站</h2>
        <p className="text-sm text-default-500">创建您的第一个站点，即可开始搭建商品、装修页面并发布上线</p>
        <NewSiteButton onPress={onCreateSite} />
      </div>
    );
  }

  const domains = sites.filter((site) => typeof site.domain === "string" && site.domain.trim() !== "").length;
  return (
    <div className="flex flex-col gap-6" data-testid="site-dashboard">
      {sitesFailure}
      <PageSection title="多站总览" subtitle={`${sites.length} 个站点`} right={<NewSiteButton onPress={onCreateSite} />}>
        <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
          <StatCard label="GMV" value={orders ? gmvText(orders) : "—"} accent="brand" />
          <StatCard label="订单数" value={orders ? orders.length : "—"} accent="green" />
          <StatCard label="站点数" value={sites.length} accent="amber" />
          <StatCard label="域名数" value={domains} accent="rose" />
        </div>
      </PageSection>
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
        <PageSection title="站点列表" className="lg:col-span-2">
          <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
            {sites.map((site) => (
              <SiteCard key={site.id} site={site} onManage={(s) => onManageSite(s.id, s)} />
            ))}
          </div>
        </PageSection>
        <PageSection title="实时动态">
          {ordersFailure}
          {orders === null ? null : orders.length === 0 ? (
            <p className="text-sm text-default-500">暂无动态</p>
          ) : (
            <ul className="divide-y divide-divider rounded-xl border border-divider bg-content1 px-4" data-testid="live-orders">
              {orders.slice(0, 5).map((order, index) => (
                <RecentOrderRow key={order.id || index} below={formatDateTime(order.created_at) || "—"} text={`新订单 #${order.display_id} · ${dollars(order.total)}`} />
              ))}
            </ul>
          )}
        </PageSection>
      </div>
    </div>
  );
}
