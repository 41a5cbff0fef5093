// The platform's scheduled-job templates, shown by the scheduled-jobs view: as the
// welcome when there are no jobs ("hero"), or as a folded block above the list ("section").

import { Accordion, AccordionItem, Button } from "@heroui/react";
import { CalendarClock, Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { useOpenclawTexts } from "../i18n";
import { marketPaths } from "./market-paths";
import { itemsOf, type JobTemplate } from "./market-records";
import { useMarketClient } from "./use-market-client";

/** What a picked template fills the job form with. */
export interface TemplateDraft {
  name: string;
  schedule: string;
  prompt: string;
}

export function draftOf(template: JobTemplate): TemplateDraft {
  return { name: template.title ?? "", schedule: template.cronExpr ?? "", prompt: template.payloadMessage ?? "" };
}

interface JobTemplateLibraryProps {
  variant: "hero" | "section";
  onPick: (draft: TemplateDraft) => void;
  /** "自定义创建" of the hero. */
  onCustom?: () => void;
}

export function JobTemplateLibrary({ variant, onPick, onCustom }: JobTemplateLibraryProps) {
  const t = useOpenclawTexts();
  const client = useMarketClient();
  const [templates, setTemplates] = useState<JobTemplate[]>([]);

  useEffect(() => {
    let current = true;
    client.get(marketPaths.jobTemplates).then(
      (reply) => current && setTemplates(itemsOf<JobTemplate>(reply).filter((tpl) => tpl && typeof tpl.id === "string")),
      () => current && setTemplates([]),
    );
    return () => {
      current = false;
    };
  }, [client]);

  const pick = (template: JobTemplate) => {
    void client.post(marketPaths.installJobTemplate(template.id)).catch(() => undefined);
    onPick(draftOf(template));
  };

  if (variant === "hero") {
    return (
      <div className="mx-auto flex max-w-3xl flex-col items-center gap-4 px-4 py-10 text-center" data-testid="template-hero">
        <CalendarClock size={48} className="text-primary" aria-hidden />
        <h3 className="text-lg font-semibold text-foreground">{t("cron.hero_title", "选择下方模板，开启你的第一个定时任务")}</h3>
        <p className="text-sm text-default-500">
          {t("cron.hero_desc", "定时任务可以让 AI 助手在指定时间自动执行任务，例如发送日报、监控行情、定期汇总信息等")}
        </p>
        {templates.length > 0 && (
          <div className="grid w-full grid-cols-1 gap-3 text-left md:grid-cols-2">
            {templates.map((tpl) => (
              <TemplateCard key={tpl.id} template={tpl} onPick={pick} />
            ))}
          </div>
        )}
        <Button variant="bordered" startContent={<Plus size={14} />} onPress={onCustom}>
          {t("cron.custom_create", "自定义创建")}
        </Button>
      </div>
    );
  }

  if (templates.length === 0) return null;
  return (
    <Accordion variant="bordered" className="px-0" data-testid="template-section">
      <AccordionItem key="library" aria-label="templates" title={<span className="text-sm">{t("cron.template_library", "任务模板库（{{n}}）", { n: templates.length })}</span>}>
        <div className="grid grid-cols-1 gap-2 pb-2 md:grid-cols-2 xl:grid-cols-3">
          {templates.map((tpl) => (
            <TemplateCard key={tpl.id} template={tpl} onPick={pick} compact />
          ))}
        </div>
      </AccordionItem>
    </Accordion>
  );
}

function TemplateCard({ template, onPick, compact = false }: { template: JobTemplate; onPick: (t: JobTemplate) => void; compact?: boolean }) {
  return (
    <button
      type="button"
      data-testid="job-template"
      onClick={() => onPick(template)}
      className={`flex flex-col border border-divider text-left hover:border-primary focus-visible:ring-2 focus-visible:ring-primary ${
        compact ? "rounded-lg px-3 py-2" : "gap-1 rounded-xl bg-content1 p-3"
      }`}
    >
      <span className={compact ? "truncate text-xs font-semibold text-foreground" : "text-sm font-semibold text-foreground"}>{template.title}</span>
      {template.description && (
        <span className={compact ? "truncate text-[11px] text-default-500" : "line-clamp-2 text-xs text-default-500"}>{template.description}</span>
      )}
    </button>
  );
}
