import { Card, CardBody } from "@heroui/react";
import { Package, PencilRuler, Receipt, type Icon } from "@phosphor-icons/react";
import { useAccessToken } from "../../../lib/access/access-state";
import { siteApi } from "../api/site-api";
import { CheckoutReadinessBanner } from "../checkout/CheckoutReadinessBanner";
import { ordersOf, siteOf } from "../api/site-records";
import { LoadFailure } from "../components/LoadFailure";
import { LoadingArea } from "../components/LoadingArea";
import { PageSection } from "../components/PageSection";
import { PreviewButton } from "../components/PreviewButton";
import { LongText } from "../components/LongText";
import { RecentOrderRow } from "../components/RecentOrderRow";
import { SignInLine } from "../components/SignInLine";
import { SiteStatusChip } from "../components/SiteStatusChip";
import { StatCard } from "../components/StatCard";
import { awaitingFirstAnswer, retryFailedLoads, useSiteQuery } from "../hooks/use-site-query";
import { applySiteReply, useActiveSiteStore } from "../stores/active-site-store";
import { dollars, gmvText } from "../utils/order-figures";
import { siteHost } from "../utils/site-address";

export interface SiteOverviewProps {
  siteId: string;
  onNavigate: (key: string) => void;
}

const QUICK_LINKS: Array<{ key: string; label: string; icon: Icon }> = [
  { key: "products", label: "添加商品", icon: Package },
  { key: "orders", label: "查看订单", icon: Receipt },
  { key: "editor", label: "编辑首页", icon: PencilRuler },
];

/** The first section of a site's workspace: its head, figures, quick links and latest orders. */
export function SiteOverview({ siteId, onNavigate }: SiteOverviewProps) {
  const token = useAccessToken();
  const stored = useActiveSiteStore((s) => (s.site?.id === siteId ? s.site : null));
  const siteLoad = useSiteQuery({
    key: ["stores", "record", siteId],
    load: async () => {
      const site = siteOf(await siteApi.stores.get(siteId));
      // The record becomes the page's and, while its site is still entered, the store's.
      applySiteReply(siteId, site);
      return site;
    },
  });
  const ordersLoad = useSiteQuery({ key: ["orders", "list"], load: () => siteApi.orders.list().then(ordersOf) });

  if (token === null) return <SignInLine text="请先登录以查看站点概览" />;
  if (awaitingFirstAnswer(siteLoad) || awaitingFirstAnswer(ordersLoad)) return <LoadingArea />;
  // One press loads again every load that failed.
  const retry = retryFailedLoads([siteLoad, ordersLoad]);
  const site = siteLoad.data ?? stored;
  if (!site && siteLoad.isFetching) return <LoadingArea />;
  if (!site) {
    return (
      <div className="flex flex-col items-center gap-2 py-10">
        <p className="text-center text-sm text-danger">站点不存在或无法加载</p>
        {siteLoad.isError ? <LoadFailure error={siteLoad.error} {...retry} inline /> : null}
      </div>
    );
  }
  const orders = ordersLoad.data ?? null;

  return (
    <div className="flex flex-col gap-6" data-testid="site-overview">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="min-w-0">
          <div className="flex items-center gap-2">
            <h1 className="min-w-0 text-xl font-semibold text-foreground">
              <LongText text={site.name || "—"} />
            </h1>
            <SiteStatusChip status={site.status} />
          </div>
          <LongText text={siteHost(site) || "—"} className="text-sm text-default-500" />
        </div>
        <PreviewButton site={site} label="预览店铺" color="primary" variant="flat" data-testid="site-overview-preview-btn" />
      </div>

      <CheckoutReadinessBanner siteId={siteId} onGoShipping={() => onNavigate("shipping")} onGoPayments={() => onNavigate("payments")} />

      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <StatCard label="GMV" value={orders ? gmvText(orders) : "—"} accent="brand" />
        <StatCard label="订单" value={orders ? orders.length : "—"} accent="brand" />
        <StatCard label="商品" value="—" accent="amber" />
        <StatCard label="访客" value="—" accent="slate" />
      </div>

      <PageSection title="快捷入口">
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
          {QUICK_LINKS.map(({ key, label, icon: LinkIcon }) => (
            <Card key={key} isPressable shadow="sm" onPress={() => onNavigate(key)} data-testid={`quick-link-${key}`}>
              <CardBody className="flex flex-row items-center gap-3 p-4">
                <LinkIcon size={22} className="text-primary" aria-hidden />
                <span className="font-medium">{label}</span>
              </CardBody>
            </Card>
          ))}
        </div>
      </PageSection>

      <PageSection title="最近订单">
        {ordersLoad.isError ? <LoadFailure error={ordersLoad.error} {...retry} inline /> : null}
        {orders === null ? null : orders.length === 0 ? (
          <p className="text-sm text-default-500">暂无订单</p>
        ) : (
          <ul className="divide-y divide-divider rounded-xl border border-divider bg-content1 px-4">
            {orders.slice(0, 5).map((order, index) => (
              <RecentOrderRow key={order.id || index} amount={dollars(order.total)} text={`#${order.display_id} · ${order.email}`} />
            ))}
          </ul>
        )}
      </PageSection>
    </div>
  );
}
