// A session's checkpoints, each with branch and restore.

import { Button, Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import type { Checkpoint } from "../gateway/catalogue";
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

export function CheckpointDialog({ state, onClose, onBranch, onRestore }: Props) {
  const t = useOpenclawTexts();
  return (
    <Modal isOpen={state !== null} onOpenChange={(open) => !open && onClose()} size="md" scrollBehavior="inside">
      <ModalContent data-testid="checkpoint-dialog">
        {state && (
          <>
            <ModalHeader className="text-base">{`Checkpoint — ${state.row.title || state.row.sessionKey}`}</ModalHeader>
            <ModalBody className="pb-5">
              {state.checkpoints.length === 0 ? (
                <div className="py-4 text-center text-sm text-default-500">暂无存档点（用 /compact 命令创建）</div>
              ) : (
                <ul className="flex flex-col gap-2">
                  {state.checkpoints.map((checkpoint) => (
                    <li key={checkpoint.id} data-testid="checkpoint-row" className="flex items-center gap-3 rounded-lg border border-divider p-2">
                      <div className="min-w-0 flex-1 text-sm">
                        <div className="text-foreground">
                          {localDateTime(checkpoint.createdAt)}
                          {typeof checkpoint.messageCount === "number" &&
                            ` (${t("conversations.message_count", "{{count}} 条", { count: checkpoint.messageCount })})`}
                        </div>
                        {checkpoint.summary && <div className="truncate text-xs text-default-500">{checkpoint.summary}</div>}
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
              )}
            </ModalBody>
          </>
        )}
      </ModalContent>
    </Modal>
  );
}
