// The run history of one job, a page of runs at a time, each run's texts a page at a time.

import { Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import { formatDateTime } from "../../../lib/format/date";
import { LongText, usePagedList } from "../gateway-text/GatewayText";
import { shortText, textOf } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import { runTone, type RunRecord } from "./cron-jobs";

const DOT = { success: "bg-success", danger: "bg-danger", warning: "bg-warning" } as const;

function RunCard({ run }: { run: RunRecord }) {
  const tone = runTone(run.status);
  return (
    <div className="flex flex-col gap-1 rounded-lg border border-divider p-3" data-testid="run-card">
      <div className="flex min-w-0 items-center gap-2 text-xs">
        <span className={`h-2 w-2 shrink-0 rounded-full ${DOT[tone]}`} data-tone={tone} aria-hidden />
        <span className="shrink-0 text-default-600">{run.startedAt !== undefined ? formatDateTime(run.startedAt) : ""}</span>
        <span className="truncate font-medium text-foreground">{shortText(String(run.status ?? ""))}</span>
      </div>
      {run.error && <LongText text={String(run.error)} as="div" className="whitespace-pre-wrap break-words text-xs text-danger" />}
      {run.output && (
        <LongText text={String(run.output)} className="max-h-40 overflow-auto whitespace-pre-wrap break-words rounded bg-default-100 p-2 text-xs text-default-700" />
      )}
    </div>
  );
}

function RunList({ runs }: { runs: RunRecord[] }) {
  const page = usePagedList(runs);
  return (
    <>
      {page.shown.map((run, i) => (
        <RunCard key={textOf(run.id) || i} run={run} />
      ))}
      {page.more}
    </>
  );
}

export function RunHistoryDialog({ jobId, runs, onClose }: { jobId: string; runs: RunRecord[]; onClose: () => void }) {
  const t = useOpenclawTexts();
  return (
    <Modal isOpen onOpenChange={(open) => !open && onClose()} size="lg" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader className="min-w-0">
          <span className="truncate">{t("cron.history_title", "运行历史 — ") + shortText(jobId)}</span>
        </ModalHeader>
        <ModalBody className="gap-2 pb-5">
          {runs.length === 0 ? <div className="py-6 text-center text-sm text-default-500">{t("cron.no_history", "无历史")}</div> : <RunList runs={runs} />}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
