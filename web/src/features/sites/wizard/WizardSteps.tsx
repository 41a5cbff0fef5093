// The first three steps of the creation wizard: template, site information, sales region.

import { Button, Input, Textarea } from "@heroui/react";
import type { UseQueryResult } from "@tanstack/react-query";
import { Loaded } from "../components/Loaded";
import { PageSection } from "../components/PageSection";
import { useSiteWizardStore } from "../stores/site-wizard-store";
import { RegionPicker } from "./RegionPicker";
import type { SiteTemplate } from "./site-template";
import { TemplateCard } from "./TemplateCard";

export function TemplateStep({ templates }: { templates: UseQueryResult<SiteTemplate[]> }) {
  const selected = useSiteWizardStore((s) => s.selectedTemplate);
  const select = useSiteWizardStore((s) => s.setSelectedTemplate);
  return (
    <PageSection title="选择模板" subtitle="从 korvex 精选模板库中选择适合你品牌调性的起点">
      <Loaded query={templates}>
        {(list) =>
          list.length === 0 ? (
            <p className="text-sm text-default-500">暂无可用模板</p>
          ) : (
            <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
              {list.map((template) => (
                <TemplateCard key={template.id} template={template} selected={selected?.id === template.id} onSelect={() => select(template)} />
              ))}
            </div>
          )
        }
      </Loaded>
    </PageSection>
  );
}

export function SiteInfoStep() {
  const { siteName, description, setSiteName, setDescription } = useSiteWizardStore();
  return (
    <PageSection title="站点配置" subtitle="填写站点基本信息；系统将自动分配唯一子域名，避免跨企业冲突">
      <div className="flex max-w-xl flex-col gap-4">
        <Input label="站点名称" labelPlacement="outside" placeholder="例如：砚川户外旗舰店" value={siteName} onValueChange={setSiteName} data-testid="site-name-input" />
        <Textarea label="站点描述（可选）" labelPlacement="outside" minRows={2} maxRows={2} value={description} onValueChange={setDescription} />
        <div className="rounded-lg border border-primary-200 bg-primary-50 p-3 text-sm text-default-700" data-testid="system-domain-info">
          <p className="font-medium text-foreground">系统分配域名</p>
          <p>站点创建后会在平台的店铺域名下获得访问地址（本地开发环境为端口 3100 上的回环地址）。</p>
          <p>自定义域名可在站点详情或「域名管理」中绑定，并按指引配置 DNS。</p>
        </div>
      </div>
    </PageSection>
  );
}

export function RegionStep() {
  const { regionCountryCode, regionCurrencyCode, regionSkipped, setRegionCountryCode, setRegionCurrencyCode, setRegionSkipped } = useSiteWizardStore();
  return (
    <PageSection title="销售区域">
      <RegionPicker
        value={{ country_code: regionCountryCode, currency_code: regionCurrencyCode }}
        disabled={regionSkipped}
        onChange={(next) => {
          if (next.country_code !== regionCountryCode) setRegionCountryCode(next.country_code);
          if (next.currency_code !== regionCurrencyCode) setRegionCurrencyCode(next.currency_code);
        }}
      />
      <div className="flex flex-col items-start gap-3">
        <Button variant="flat" data-testid="region-skip-btn" onPress={() => setRegionSkipped(true)}>
          跳过，使用默认（美国 / USD）
        </Button>
        {regionSkipped ? (
          <>
            <div className="rounded-lg border border-warning-200 bg-warning-50 p-3 text-sm text-warning-700" data-testid="region-skipped">
              已跳过：将使用默认销售区域 <strong>美国 (US) · USD</strong>。 发布后可前往「站点设置 → 销售区域」修改。
            </div>
            <Button variant="light" color="primary" onPress={() => setRegionSkipped(false)}>
              改为手动选择
            </Button>
          </>
        ) : null}
      </div>
    </PageSection>
  );
}
