// The settings of one site (section "settings"): basic information, sales region
// and tax, the custom domain, the installed extensions' settings, and deletion.

import { Spinner, Tab, Tabs } from "@heroui/react";
import { lazy, Suspense } from "react";
import { useAccessToken } from "../../../lib/access/access-state";
import { NotLoaded, RefreshFailure } from "../components/Loaded";
import { SignInLine } from "../components/SignInLine";
import { DangerTab } from "./tabs/DangerTab";
import { DomainTab } from "./tabs/DomainTab";
import { GeneralTab } from "./tabs/GeneralTab";
import { RegionTab } from "./tabs/RegionTab";
import { useSiteSettings } from "./use-site-settings";

const ExtensionsTab = lazy(() => import("./extensions/ExtensionsTab").then((m) => ({ default: m.ExtensionsTab })));

export interface SiteSettingsProps {
  siteId: string;
  onSiteDeleted: () => void;
}

function Settings({ siteId, onSiteDeleted }: SiteSettingsProps) {
  const model = useSiteSettings(siteId);
  const { record } = model;
  if (model.recordLoad.data === undefined) return <NotLoaded query={model.recordLoad} />;
  if (!record) return <p className="py-10 text-center text-sm text-danger">{model.message || "站点不存在"}</p>;
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <h1 className="text-xl font-semibold" data-testid="site-settings-page">
          站点设置
        </h1>
        {model.saved.general && <span className="text-sm text-success">已保存</span>}
      </div>
      <RefreshFailure query={model.recordLoad} />
      {model.message && (
        <p className="text-sm text-danger" role="alert" data-testid="site-settings-message">
          {model.message}
        </p>
      )}
      <Tabs aria-label="站点设置" variant="underlined" defaultSelectedKey="general" destroyInactiveTabPanel={false}>
        <Tab key="general" title="基本信息">
          <GeneralTab model={model} record={record} />
        </Tab>
        <Tab key="region" title="销售区域">
          <RegionTab model={model} />
        </Tab>
        <Tab key="domains" title="域名 & DNS">
          <DomainTab model={model} record={record} />
        </Tab>
        <Tab key="extensions" title="扩展设置">
          <Suspense fallback={<Spinner />}>
            <ExtensionsTab list={model.extensions} onSave={model.saveExtension} />
          </Suspense>
        </Tab>
        <Tab key="danger" title="危险操作">
          <DangerTab model={model} record={record} onSiteDeleted={onSiteDeleted} />
        </Tab>
      </Tabs>
    </div>
  );
}

export function SiteSettings({ siteId, onSiteDeleted }: SiteSettingsProps) {
  const token = useAccessToken();
  if (token === null) return <SignInLine text="请先登录以查看站点设置" />;
  return <Settings siteId={siteId} onSiteDeleted={onSiteDeleted} />;
}
