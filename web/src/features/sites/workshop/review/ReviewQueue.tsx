// A review queue: its templates on the left, the chosen template's review on the right.

import { Button, Listbox, ListboxItem, Spinner } from "@heroui/react";
import type { QueueKey } from "../pipeline";
import { PipelineStrip } from "../PipelineStrip";
import { TemplateStatusChip } from "../TemplateStatusChip";
import type { WorkshopCopy } from "../workshop-copy";
import { LabelingView } from "./LabelingView";
import { MasterReview } from "./MasterReview";
import { QcReview } from "./QcReview";
import { useReviewQueue } from "./use-review-queue";
import { ActionErrorLine } from "../ActionErrorLine";

export function ReviewQueue({ siteId, queue, copy, uiLanguage }: { siteId: string; queue: QueueKey; copy: WorkshopCopy; uiLanguage: string }) {
  const model = useReviewQueue(siteId, queue, uiLanguage);
  // The detail's record once it is there (it is the fresher one), else the list's entry.
  const template = model.selected ? (model.detail?.template ?? model.selected) : null;

  let list;
  if (model.loadError) {
    list = (
      <div className="flex flex-col items-start gap-2">
        <ActionErrorLine text={copy.loadError} />
        <Button size="sm" variant="flat" onPress={() => void model.load()}>
          {copy.retry}
        </Button>
      </div>
    );
  } else if (model.loading && model.templates.length === 0) {
    list = <Spinner size="sm" aria-label={copy.loadError} />;
  } else if (model.templates.length === 0) {
    list = <p className="text-sm text-default-500">{copy.empty}</p>;
  } else {
    list = (
      <Listbox
        aria-label={copy[queue === "master" ? "masterQueue" : queue === "qc" ? "qcQueue" : "labelQueue"]}
        selectionMode="single"
        disallowEmptySelection
        selectedKeys={model.selectedKey === null ? [] : [model.selectedKey]}
        onSelectionChange={(keys) => {
          const [key] = Array.from(keys as Set<string>);
          if (key !== undefined) model.setSelectedKey(String(key));
        }}
        items={model.templates}
        hideSelectedIcon
        classNames={{ list: "gap-1" }}
      >
        {(t) => (
          <ListboxItem key={String(t.page_id)} textValue={t.title || `#${t.page_id}`} className="data-[selected=true]:bg-primary/10">
            <div className="flex flex-col gap-1 py-0.5">
              <div className="flex items-center justify-between gap-2">
                <span className="truncate text-sm font-medium">{t.title || `#${t.page_id}`}</span>
                <TemplateStatusChip status={t.status} />
              </div>
              <div className="flex items-center justify-between gap-2">
                <PipelineStrip status={t.status} />
                <span className="font-mono text-xs text-default-400">#{t.page_id}</span>
              </div>
            </div>
          </ListboxItem>
        )}
      </Listbox>
    );
  }

  let review = null;
  if (template) {
    // Keyed by the template: modes, reasons and labels start afresh for each one.
    const key = String(template.page_id);
    if (queue === "master") review = <MasterReview key={key} siteId={siteId} template={template} queue={model} copy={copy} />;
    else if (queue === "qc") review = <QcReview key={key} siteId={siteId} template={template} revisions={model.detail?.revisions ?? []} queue={model} copy={copy} />;
    else review = <LabelingView key={key} siteId={siteId} template={template} queue={model} copy={copy} />;
  }

  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-[240px_minmax(0,1fr)]">
      <div className="max-h-[640px] overflow-y-auto">{list}</div>
      <div className="min-w-0">{review}</div>
    </div>
  );
}
