// A review queue: its templates on the left, the chosen template's review on the right.

import { Listbox, ListboxItem, Spinner } from "@heroui/react";
import { LoadFailure } from "../../components/LoadFailure";
import { Loaded } from "../../components/Loaded";
import { LongText } from "../../components/LongText";
import type { QueueKey } from "../pipeline";
import { PipelineStrip } from "../PipelineStrip";
import { TemplateStatusChip } from "../TemplateStatusChip";
import { useListAgainOnCopy } from "../use-list-again-on-copy";
import { loadFailureCopy, type WorkshopCopy } from "../workshop-copy";
import { LabelingView } from "./LabelingView";
import { MasterReview } from "./MasterReview";
import { QcReview } from "./QcReview";
import { useReviewQueue } from "./use-review-queue";

export function ReviewQueue({ siteId, queue, copy }: { siteId: string; queue: QueueKey; copy: WorkshopCopy }) {
  const model = useReviewQueue(siteId, queue);
  useListAgainOnCopy(copy, model.list);
  const detail = model.detail.data;
  // The detail's record once it is there (it is the fresher one), else the list's entry.
  const template = model.selected ? (detail?.template ?? model.selected) : null;

  const list = (
    <Loaded query={model.list} {...loadFailureCopy(copy)} loading={<Spinner size="sm" />}>
      {(templates) =>
        templates.length === 0 ? (
          // "Nothing waiting" only for a queue that answered empty, never for one that failed to load.
          <p className="text-sm text-default-500">{copy.empty}</p>
        ) : (
          <Listbox
            aria-label={copy[queue === "master" ? "masterQueue" : queue === "qc" ? "qcQueue" : "labelQueue"]}
            selectionMode="single"
            disallowEmptySelection
            selectedKeys={model.selectedKey === null ? [] : [model.selectedKey]}
            onSelectionChange={(keys) => {
              const [key] = Array.from(keys as Set<string>);
              if (key !== undefined) model.setSelectedKey(String(key));
            }}
            items={templates}
            hideSelectedIcon
            classNames={{ list: "gap-1" }}
          >
            {(t) => (
              <ListboxItem key={String(t.page_id)} textValue={t.title || `#${t.page_id}`} className="data-[selected=true]:bg-primary-50">
                <div className="flex flex-col gap-1 py-0.5">
                  <div className="flex items-center justify-between gap-2">
                    <LongText text={t.title || `#${t.page_id}`} className="text-sm font-medium" />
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
        )
      }
    </Loaded>
  );

  let review = null;
  if (template) {
    // Keyed by the template: modes, reasons and labels start afresh for each one.
    const key = String(template.page_id);
    if (queue === "master") review = <MasterReview key={key} siteId={siteId} template={template} queue={model} copy={copy} />;
    else if (queue === "qc") review = <QcReview key={key} siteId={siteId} template={template} revisions={detail?.revisions ?? []} queue={model} copy={copy} />;
    else review = <LabelingView key={key} siteId={siteId} template={template} queue={model} copy={copy} />;
  }

  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-[240px_minmax(0,1fr)]">
      <div className="max-h-[640px] overflow-y-auto">{list}</div>
      <div className="flex min-w-0 flex-col gap-3">
        {/* The review goes on from the list's entry; a record that failed to load says so, with a way to load it again. */}
        {template && model.detail.isError ? (
          <LoadFailure
            error={model.detail.error}
            {...loadFailureCopy(copy)}
            onRetry={() => void model.detail.refetch()}
            retrying={model.detail.isFetching}
            inline
          />
        ) : null}
        {review}
      </div>
    </div>
  );
}
