// The run history of one job.

import { Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import { formatDateTime } from "../../../lib/format/date";
import { useOpenclawTexts } from "../i18n";
import { runTone, type RunRecord } from "./cron-jobs";

const DOT = { success: "bg-success", danger: "bg-danger", warning: "bg-warning" } as const;

export function RunHistoryDialog({ jobId, runs, onClose }: { jobId: string; runs: RunRecord[]; onClose: () => void }) {
  const t = useOpenclawTexts();
  return (
    <Modal isOpen onOpenChange={(open) => !open && onClose()} size="lg" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader>{t("cron.history_title", "运行历史 — ") + jobId}</ModalHeader>
        <ModalBody className="gap-2 pb-5">
          {runs.length === 0 ? (
            <div className="py-6 text-center text-sm text-default-500">{t("cron.no_history", "无历史")}</div>
          ) : (
            runs.map((run, i) => {
              const tone = runTone(run.status);
              return (
                <div key={run.id ?? i} className="flex flex-col gap-1 rounded-lg border border-divider p-3" data-testid="run-card">
                  <div className="flex items-center gap-2 text-xs">
                    <span className={`h-2 w-2 rounded-full ${DOT[tone]}`} data-tone={tone} aria-hidden />
                    <span className="text-default-600">{run.startedAt !== undefined ? formatDateTime(run.startedAt) : ""}</span>
                    <span className="font-medium text-foreground">{String(run.status ?? "")}</span>
                  </div>
                  {run.error && <div className="text-xs text-danger">{String(run.error)}</div>}
                  {run.output && (
                    <pre className="max-h-40 overflow-auto whitespace-pre-wrap rounded bg-default-100 p-2 text-xs text-default-700">{String(run.output)}</pre>
                  )}
                </div>
              );
            })
          )}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
