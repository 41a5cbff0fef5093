// The last step of the creation wizard: preview, checklist and creation of the site.

import { Button, Link } from "@heroui/react";
import { CheckCircle, Circle } from "@phosphor-icons/react";
import { useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { siteApi } from "../api/site-api";
import type { SiteRecord } from "../api/site-records";
import { useSiteWizardStore } from "../stores/site-wizard-store";
import { openExternal } from "../utils/open-external";
import { siteUrl } from "../utils/site-address";
import { curatedTemplate } from "./site-template";
import { TemplatePreview } from "./TemplatePreview";
import { accessHostText, CREATE_FAILED, createBody, createdSiteOf, INCOMPLETE, regionText } from "./wizard-rules";

function CheckRow({ label, done, detail }: { label: string; done: boolean; detail: string }) {
  return (
    <li className="flex items-center gap-3 py-2" data-testid="wizard-check" data-done={done}>
      {done ? <CheckCircle size={20} weight="fill" className="shrink-0 text-success" aria-label="已完成" /> : <Circle size={20} className="shrink-0 text-default-300" aria-label="未完成" />}
      <span className="w-20 shrink-0 text-sm font-medium">{label}</span>
      <span className="min-w-0 flex-1 truncate text-right text-sm text-default-500" title={detail}>
        {detail}
      </span>
    </li>
  );
}

export function PublishStep({ onPublishSuccess }: { onPublishSuccess: (site: SiteRecord) => void }) {
  const wizard = useSiteWizardStore();
  const [published, setPublished] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const template = wizard.selectedTemplate;
  const curated = curatedTemplate(template?.name);
  const created = wizard.createdSite;
  const createdUrl = created ? siteUrl(created) : "";

  const create = async () => {
    const body = createBody(wizard);
    if (!body) {
      setError(INCOMPLETE);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const site = createdSiteOf(await siteApi.stores.create(body));
      if (!site) throw new Error(CREATE_FAILED);
      wizard.setCreatedSite(site);
      setPublished(true);
      onPublishSuccess(site);
    } catch (failure) {
      setError(errorText(failure, CREATE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="flex flex-col gap-4">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold">预览并发布</h2>
          <p className="text-sm text-default-500">{curated ? `确认 ${curated.brandShort} 独立站外观后一键发布` : "确认配置后一键创建站点"}</p>
        </div>
        <div className="flex gap-2">
          {created && createdUrl ? (
            <Button variant="flat" data-testid="wizard-preview-btn" data-preview-url={createdUrl} onPress={() => void openExternal(createdUrl)}>
              预览
            </Button>
          ) : null}
          {!created ? (
            <Button color="primary" data-testid="create-site-btn" isLoading={busy} onPress={() => void create()}>
              发布站点
            </Button>
          ) : null}
        </div>
      </div>
      {published && created ? (
        <div className="rounded-lg border border-success-200 bg-success-50 p-3 text-sm" data-testid="wizard-published">
          <p className="font-medium text-success-700">站点已发布，可通过域名访问</p>
          {createdUrl ? (
            <Link href={createdUrl} size="sm" onPress={() => void openExternal(createdUrl)} onClick={(e) => e.preventDefault()}>
              {createdUrl}
            </Link>
          ) : null}
        </div>
      ) : (
        <p className="text-sm text-default-500">请先点击「发布站点」创建独立站，再通过分配的域名打开 storefront。</p>
      )}
      <div className="grid grid-cols-1 gap-6 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <TemplatePreview templateName={template?.name} mobileTestId="template-preview-phone" />
        <div className="flex flex-col gap-4">
          {curated ? (
            <div className="rounded-xl border border-divider bg-content1 p-4" data-testid="wizard-brand-box">
              <p className="text-xs font-semibold uppercase tracking-[0.3em] text-primary">{curated.brandShort}</p>
              <p className="mt-1 text-xl font-bold">{curated.heroTitle}</p>
              <p className="text-sm text-default-500">{curated.heroSubtitle}</p>
            </div>
          ) : null}
          <ul className="divide-y divide-divider rounded-xl border border-divider bg-content1 px-4">
            <CheckRow label="模板" done={template !== null} detail={template?.name || "未选择"} />
            <CheckRow label="站点信息" done={wizard.siteName !== ""} detail={wizard.siteName || "未填写"} />
            <CheckRow label="销售区域" done detail={regionText(wizard.regionSkipped, wizard.regionCountryCode, wizard.regionCurrencyCode)} />
            <CheckRow label="商品目录" done detail="创建后在商品管理中导入 · 预览展示示例商品" />
            <CheckRow label="访问域名" done detail={accessHostText(created)} />
          </ul>
          {error ? (
            <p className="text-sm text-danger" role="alert" data-testid="wizard-error">
              {error}
            </p>
          ) : null}
        </div>
      </div>
    </section>
  );
}
