// Master review: compare the scan with the digital master, then approve, repair with the brush or reject.

import { Button } from "@heroui/react";
import { useState } from "react";
import { siteApi } from "../../api/site-api";
import { uploadedFileUrl, workshopApi, workshopAssetUrl } from "../workshop-api";
import type { WorkshopCopy } from "../workshop-copy";
import type { WorkshopTemplate } from "../workshop-types";
import { CompareView } from "./CompareView";
import { RejectForm } from "./RejectForm";
import { RepairCanvas } from "./RepairCanvas";
import type { ReviewQueueModel } from "./use-review-queue";
import { ActionErrorLine } from "../ActionErrorLine";

type Mode = "review" | "repair" | "reject";

export function MasterReview({
  siteId,
  template,
  queue,
  copy,
}: {
  siteId: string;
  template: WorkshopTemplate;
  queue: ReviewQueueModel;
  copy: WorkshopCopy;
}) {
  const [mode, setMode] = useState<Mode>("review");
  const [failure, setFailure] = useState(false);

  const source = workshopAssetUrl(template.source_key);
  const master = workshopAssetUrl(template.master_key);
  const pageId = template.page_id;
  const post = (action: string, extra?: Record<string, unknown>) => () => workshopApi.postAction(siteId, pageId, action, extra);

  const submitRepair = async (png: Blob) => {
    setFailure(false);
    await queue.act("repair", async () => {
      const file = new File([png], `repair-${pageId}.png`, { type: "image/png" });
      const url = uploadedFileUrl(await siteApi.uploads.create([file]));
      await workshopApi.postAction(siteId, pageId, "repair", { artifact_key: url });
    });
  };

  let body;
  if (mode === "repair" && master) {
    body = (
      <RepairCanvas
        imageUrl={master}
        copy={copy}
        busy={queue.busy === "repair"}
        onSubmit={(png) => void submitRepair(png)}
        onCancel={() => setMode("review")}
        onFailure={() => setFailure(true)}
      />
    );
  } else {
    body = (
      <>
        {source || master ? (
          <CompareView source={source} master={master} copy={copy} />
        ) : (
          <p className="rounded-lg border border-default-200 p-6 text-center text-sm text-default-500">{copy.noPreview}</p>
        )}
        {mode === "reject" ? (
          <RejectForm
            copy={copy}
            busy={queue.busy === "reject"}
            showHint
            onCancel={() => setMode("review")}
            onConfirm={(reason) => void queue.act("reject", post("reject", { reason }))}
          />
        ) : (
          <div className="flex flex-wrap gap-2">
            <Button size="sm" color="success" isLoading={queue.busy === "approve_master"} onPress={() => void queue.act("approve_master", post("approve_master"))}>
              {copy.approve}
            </Button>
            <Button size="sm" variant="flat" isDisabled={!master} onPress={() => setMode("repair")}>
              {copy.repair}
            </Button>
            <Button size="sm" color="danger" variant="flat" onPress={() => setMode("reject")}>
              {copy.reject}
            </Button>
          </div>
        )}
      </>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      {body}
      {(queue.actionError || failure) && (
        <ActionErrorLine text={copy.actionError} />
      )}
    </div>
  );
}
