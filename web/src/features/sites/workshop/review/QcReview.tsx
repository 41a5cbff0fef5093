// QC review: the flags of the QC record with their explanations, the giant-region box, release or reject.

import { Button, Chip } from "@heroui/react";
import { useState } from "react";
import { bboxOf, canvasOf, largestRegion, marginPercent, qcFindings, regionsOf } from "../review-rules";
import { workshopApi, workshopAssetUrl } from "../workshop-api";
import { flagText, type WorkshopCopy } from "../workshop-copy";
import type { WorkshopRevision, WorkshopTemplate } from "../workshop-types";
import { RejectForm } from "./RejectForm";
import type { ReviewQueueModel } from "./use-review-queue";
import { ActionErrorLine } from "../ActionErrorLine";

function GiantRegionImage({ template, url, flagged, alt }: { template: WorkshopTemplate; url: string; flagged: boolean; alt: string }) {
  const canvas = canvasOf(template);
  const region = flagged && canvas ? largestRegion(regionsOf(template)) : null;
  const box = region ? bboxOf(region) : null;
  return (
    <div className="relative inline-block max-w-full self-start">
      <img src={url} alt={alt} className="block max-h-[520px] max-w-full" />
      {box && canvas && (
        <div
          data-testid="giant-region-box"
          className="pointer-events-none absolute border-[3px] border-danger bg-danger/10"
          style={{
            left: `${(box[0] / canvas.w) * 100}%`,
            top: `${(box[1] / canvas.h) * 100}%`,
            width: `${(box[2] / canvas.w) * 100}%`,
            height: `${(box[3] / canvas.h) * 100}%`,
          }}
        />
      )}
    </div>
  );
}

export function QcReview({
  siteId,
  template,
  revisions,
  queue,
  copy,
}: {
  siteId: string;
  template: WorkshopTemplate;
  revisions: WorkshopRevision[];
  queue: ReviewQueueModel;
  copy: WorkshopCopy;
}) {
  const [rejecting, setRejecting] = useState(false);
  const { flags, margin } = qcFindings(revisions);
  const regions = template.region_json?.regions;
  const master = workshopAssetUrl(template.master_key);
  const post = (action: string, extra?: Record<string, unknown>) => () => workshopApi.postAction(siteId, template.page_id, action, extra);

  let summary = `${copy.symmetry} ${template.symmetric_order ?? "—"}`;
  if (margin !== null) summary += ` · ${copy.margin} ${marginPercent(margin)}`;
  if (Array.isArray(regions)) summary += ` · ${copy.regions} ${regions.length}`;

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        {flags.map((flag, index) => (
          <Chip key={`${flag}-${index}`} size="sm" variant="flat" color={flag === "weak_mark" ? "secondary" : "warning"}>
            {flag}
          </Chip>
        ))}
        <span className="text-sm text-default-600" data-testid="qc-summary">
          {summary}
        </span>
      </div>
      {flags.length > 0 && (
        <ul className="list-disc pl-5 text-sm text-default-600">
          {flags.map((flag, index) => (
            <li key={`${flag}-${index}`}>{flagText(copy, flag)}</li>
          ))}
        </ul>
      )}
      {master && <GiantRegionImage template={template} url={master} flagged={flags.includes("giant_region")} alt={copy.master} />}
      {rejecting ? (
        <RejectForm
          copy={copy}
          busy={queue.busy === "reject"}
          showHint={false}
          onCancel={() => setRejecting(false)}
          onConfirm={(reason) => void queue.act("reject", post("reject", { reason }))}
        />
      ) : (
        <div className="flex gap-2">
          <Button size="sm" color="success" isLoading={queue.busy === "approve_qc"} onPress={() => void queue.act("approve_qc", post("approve_qc"))}>
            {copy.approveQc}
          </Button>
          <Button size="sm" color="danger" variant="flat" onPress={() => setRejecting(true)}>
            {copy.reject}
          </Button>
        </div>
      )}
      {queue.actionError && (
        <ActionErrorLine text={copy.actionError} />
      )}
    </div>
  );
}
