// The library tab: every template of the site by status, with re-processing,
// the workshop mark's box, retiring and the history.

import { Button, Chip, Listbox, ListboxItem, Select, SelectItem, Spinner } from "@heroui/react";
import { useState } from "react";
import { Loaded } from "../../components/Loaded";
import { LongText } from "../../components/LongText";
import { useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { templateStatuses } from "../pipeline";
import { PipelineStrip } from "../PipelineStrip";
import { canvasOf, regionsOf } from "../review-rules";
import { TemplateStatusChip } from "../TemplateStatusChip";
import { workshopApi, workshopAssetUrl } from "../workshop-api";
import { loadFailureCopy, type WorkshopCopy } from "../workshop-copy";
import type { MarkBox, PageId, WorkshopDetail } from "../workshop-types";
import { MarkBoxOverlay, markToSend } from "./MarkBoxOverlay";
import { ActionErrorLine } from "../ActionErrorLine";
import { useListAgainOnCopy } from "../use-list-again-on-copy";
import { useWorkshopAction } from "../use-workshop-action";

export const LIBRARY_LIMIT = 100;
/** The library's list, by status filter, and the chosen template's record: two loads apart, so the list is loaded again without the record. */
const LIBRARY = ["workshop", "library"] as const;
const LIBRARY_DETAIL = ["workshop", "library-template"] as const;
const HISTORY_LENGTH = 12;
const ALL = "all";

function localDateTime(timestamp: string | undefined): string {
  if (!timestamp) return "—";
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? timestamp : date.toLocaleString();
}

function DetailView({
  siteId,
  detail,
  copy,
  onChanged,
}: {
  siteId: string;
  detail: WorkshopDetail;
  copy: WorkshopCopy;
  onChanged(): Promise<void>;
}) {
  const { template, revisions } = detail;
  const [marking, setMarking] = useState(false);
  const [drawn, setDrawn] = useState<MarkBox | null>(null);
  const [imageFailed, setImageFailed] = useState(false);
  const action = useWorkshopAction(onChanged);
  const { busy, actionError } = action;
  const act = (name: string, extra?: Record<string, unknown>) => action.act(name, () => workshopApi.postAction(siteId, template.page_id, name, extra));

  const finishBox = (box: MarkBox) => {
    const mark = markToSend(box);
    if (!mark) return;
    setMarking(false);
    void act("set_mark_bbox", { mark_bbox: mark }).then((sent) => {
      if (sent) setDrawn(null);
    });
  };

  const canvas = canvasOf(template);
  const master = workshopAssetUrl(template.master_key);
  const regionCount = regionsOf(template).length;
  let line = `#${template.page_id} · ${copy.regions} ${regionCount} · ${copy.symmetry} ${template.symmetric_order ?? "—"}`;
  if (template.has_embedding === false) line += ` · ${copy.embeddingPending}`;

  return (
    <div className="flex flex-col gap-3" data-testid="library-detail">
      <div className="flex flex-wrap items-center gap-2">
        <LongText text={template.title || `#${template.page_id}`} lines={2} className="font-medium" />
        <TemplateStatusChip status={template.status} />
        <PipelineStrip status={template.status} />
      </div>
      <p className="text-sm text-default-600" data-testid="library-detail-line">
        {line}
      </p>
      <div className="flex flex-wrap gap-2">
        <Button
          size="sm"
          variant="flat"
          isLoading={busy === "rerun_stage"}
          isDisabled={busy !== null || !template.master_key}
          onPress={() => void act("rerun_stage", { stage: "process" })}
        >
          {copy.rerunProcess}
        </Button>
        <Button
          size="sm"
          variant={marking ? "solid" : "flat"}
          color={marking ? "primary" : "default"}
          aria-pressed={marking}
          isDisabled={!master || !canvas || imageFailed}
          onPress={() => {
            setMarking((on) => !on);
            setDrawn(null);
          }}
        >
          {copy.markBbox}
        </Button>
        {template.status === "active" && (
          <Button size="sm" color="danger" variant="flat" isLoading={busy === "retire"} onPress={() => void act("retire")}>
            {copy.retire}
          </Button>
        )}
      </div>
      {actionError && (
        <ActionErrorLine text={copy.actionError} />
      )}
      {master && canvas && !imageFailed ? (
        <div className="max-w-[640px]">
          <MarkBoxOverlay
            imageUrl={master}
            canvas={canvas}
            storedBox={template.mark_bbox ?? null}
            marking={marking}
            drawn={drawn}
            onDraw={setDrawn}
            onFinish={finishBox}
            alt={copy.master}
            onImageError={() => {
              setImageFailed(true);
              setMarking(false);
            }}
          />
        </div>
      ) : (
        <p className="rounded-lg border border-default-200 p-6 text-center text-sm text-default-500">{copy.noPreview}</p>
      )}
      <ol className="flex flex-col gap-1 text-xs" aria-label="history">
        {revisions.slice(0, HISTORY_LENGTH).map((revision, index) => (
          <li key={`${revision.id}-${index}`} className="flex flex-wrap gap-2 text-default-600">
            <span className="font-mono text-default-400">{localDateTime(revision.created_at)}</span>
            <span className="font-medium">
              {revision.stage}/{revision.action}
            </span>
            <span>{revision.actor}</span>
            {revision.reason && <span className="text-default-500">{revision.reason}</span>}
          </li>
        ))}
      </ol>
    </div>
  );
}

export function TemplateLibrary({ siteId, copy }: { siteId: string; copy: WorkshopCopy }) {
  const [status, setStatus] = useState("");
  const [selectedId, setSelectedId] = useState<PageId | null>(null);
  // Each filter's list shows under that filter only: until its own answer is there the
  // spinner shows, and when its load fails the failure with a way to load again, never the
  // list of the filter chosen before.
  const listLoad = useSiteQuery({
    key: [...LIBRARY, status],
    load: () => workshopApi.listTemplates(siteId, { status, limit: LIBRARY_LIMIT }),
  });
  const detailLoad = useSiteQuery({
    key: [...LIBRARY_DETAIL, selectedId],
    enabled: selectedId !== null,
    load: () => workshopApi.getTemplate(siteId, selectedId as PageId),
  });
  const { invalidate } = useSiteCache();
  useListAgainOnCopy(copy, listLoad);

  const afterAction = async () => {
    // The list first, then the template chosen now (which may no longer be the one the action was for).
    await invalidate(LIBRARY);
    await invalidate(LIBRARY_DETAIL);
  };

  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-[280px_minmax(0,1fr)]">
      <div className="flex flex-col gap-2">
        <Select
          size="sm"
          label={copy.statusFilter}
          selectedKeys={[status === "" ? ALL : status]}
          disallowEmptySelection
          onSelectionChange={(keys) => {
            const [key] = Array.from(keys as Set<string>);
            if (key !== undefined) setStatus(key === ALL ? "" : String(key));
          }}
        >
          {[
            <SelectItem key={ALL}>{copy.allStatuses}</SelectItem>,
            ...templateStatuses.map((s) => <SelectItem key={s}>{s}</SelectItem>),
          ]}
        </Select>
        <Loaded query={listLoad} {...loadFailureCopy(copy)} loading={<Spinner size="sm" />}>
          {({ items: templates, total }) => (
            <>
              <Chip size="sm" variant="flat" className="self-start font-mono" data-testid="library-total">
                {total > templates.length ? copy.shownOfTotal.replace("{shown}", String(templates.length)).replace("{total}", String(total)) : total}
              </Chip>
              <div className="max-h-[560px] overflow-y-auto">
                <Listbox
                  aria-label={copy.libraryTab}
                  selectionMode="single"
                  disallowEmptySelection
                  hideSelectedIcon
                  selectedKeys={selectedId === null ? [] : [String(selectedId)]}
                  items={templates}
                  onSelectionChange={(keys) => {
                    const [key] = Array.from(keys as Set<string>);
                    const found = templates.find((t) => String(t.page_id) === String(key));
                    if (found) setSelectedId(found.page_id);
                  }}
                >
                  {(t) => (
                    <ListboxItem key={String(t.page_id)} textValue={t.title || `#${t.page_id}`} className="data-[selected=true]:bg-primary/10">
                      <div className="flex items-center justify-between gap-2">
                        <LongText text={t.title || `#${t.page_id}`} className="text-sm" />
                        <TemplateStatusChip status={t.status} />
                      </div>
                    </ListboxItem>
                  )}
                </Listbox>
              </div>
            </>
          )}
        </Loaded>
      </div>
      <div className="min-w-0">
        {selectedId === null ? (
          <p className="text-sm text-default-500">{copy.pickTemplate}</p>
        ) : (
          <Loaded query={detailLoad} {...loadFailureCopy(copy)} loading={<Spinner size="sm" />}>
            {(detail) => <DetailView key={String(detail.template.page_id)} siteId={siteId} detail={detail} copy={copy} onChanged={afterAction} />}
          </Loaded>
        )}
      </div>
    </div>
  );
}
