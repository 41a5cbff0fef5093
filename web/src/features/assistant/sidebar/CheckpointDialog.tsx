// A session's checkpoints, each with branch and restore.

import { Button, Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import type { Checkpoint } from "../gateway/catalogue";
import { usePagedList } from "../gateway-text/GatewayText";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import type { SessionRow } from "../sessions/session-row";
import type { CheckpointDialogState } from "./use-conversation-list";

function localDateTime(value: unknown): string {
  if (typeof value !== "number" && typeof value !== "string") return "";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : date.toLocaleString("zh-CN", { hour12: false });
}

interface Props {
  state: CheckpointDialogState | null;
  onClose(): void;
  onBranch(row: SessionRow, checkpoint: Checkpoint): void;
  onRestore(row: SessionRow, checkpoint: Checkpoint): void;
}

function CheckpointList({ state, onBranch, onRestore }: Omit<Props, "state" | "onClose"> & { state: CheckpointDialogState }) {
  const t = useOpenclawTexts();
  const page = usePagedList(state.checkpoints);
  return (
    <>
      <ul className="flex flex-col gap-2">
        {page.shown.map((checkpoint, i) => (
          <li key={typeof checkpoint.id === "string" ? checkpoint.id : i} data-testid="checkpoint-row" className="flex items-center gap-3 rounded-lg border border-divider p-2">
            <div className="min-w-0 flex-1 text-sm">
              <div className="text-foreground">
                {shortText(localDateTime(checkpoint.createdAt))}
                {typeof checkpoint.messageCount === "number" &&
                  ` (${t("conversations.message_count", "{{count}} 条", { count: checkpoint.messageCount })})`}
              </div>
              {checkpoint.summary && <div className="truncate text-xs text-default-500">{shortText(String(checkpoint.summary), NOTICE_CHARS)}</div>}
            </div>
            <Button size="sm" variant="flat" onPress={() => onBranch(state.row, checkpoint)}>
              {t("conversations.branch", "创建分支")}
            </Button>
            <Button size="sm" variant="flat" color="warning" onPress={() => onRestore(state.row, checkpoint)}>
              {t("conversations.restore", "恢复")}
            </Button>
          </li>
        ))}
      </ul>
      {page.more}
    </>
  );
}

export function CheckpointDialog({ state, onClose, onBranch, onRestore }: Props) {
  return (
    <Modal isOpen={state !== null} onOpenChange={(open) => !open && onClose()} size="md" scrollBehavior="inside">
      <ModalContent data-testid="checkpoint-dialog">
        {state && (
          <>
            <ModalHeader className="min-w-0 text-base">
              <span className="truncate">{`Checkpoint — ${shortText(state.row.title || state.row.sessionKey)}`}</span>
            </ModalHeader>
            <ModalBody className="pb-5">
              {state.checkpoints.length === 0 ? (
                <div className="py-4 text-center text-sm text-default-500">暂无存档点（用 /compact 命令创建）</div>
              ) : (
                <CheckpointList state={state} onBranch={onBranch} onRestore={onRestore} />
              )}
            </ModalBody>
          </>
        )}
      </ModalContent>
    </Modal>
  );
}
