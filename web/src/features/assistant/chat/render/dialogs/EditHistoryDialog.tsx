// The local versions of an edited message, oldest first, each to copy and (all but the latest) to restore.

import { Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import { formatDateTime } from "../../../../../lib/format/date";
import { LongText } from "../../../gateway-text/GatewayText";
import type { EditVersion } from "../../model/edit-store";
import { useChat, useChatDialogs, useMessageActions } from "../../state/chat-ops";
import { useCopyFeedback } from "../use-copy-feedback";

function VersionCopy({ content }: { content: string }) {
  const { copied, copy } = useCopyFeedback();
  return (
    <button type="button" className="rounded px-2 py-0.5 text-xs hover:bg-default-100" onClick={() => copy(content)}>
      {copied ? "已复制" : "复制此版本"}
    </button>
  );
}

const NO_VERSIONS: EditVersion[] = [];

export function EditHistoryDialog() {
  const actions = useMessageActions();
  const messageId = useChatDialogs((s) => s.historyFor);
  const versions: EditVersion[] = useChat((s) => (messageId ? (s.edits[messageId]?.versions ?? NO_VERSIONS) : NO_VERSIONS));
  return (
    <Modal isOpen={messageId !== null} onOpenChange={(open) => !open && actions.closeDialogs()} size="lg" scrollBehavior="inside">
      <ModalContent data-testid="edit-history">
        <ModalHeader className="text-base">
          {versions.length === 0 ? "编辑历史" : `编辑历史 (${versions.length} 个版本)`}
        </ModalHeader>
        <ModalBody className="pb-5">
          {versions.length === 0 ? (
            <div className="py-6 text-center text-sm text-default-500">暂无历史版本</div>
          ) : (
            <ol className="space-y-3">
              {versions.map((version, i) => {
                const latest = i === versions.length - 1;
                return (
                  <li key={i} className="rounded-lg border border-divider p-2.5" data-testid="edit-version">
                    <div className="mb-1 flex flex-wrap items-center gap-2 text-xs text-default-500">
                      <span className="font-medium text-default-700">版本 {i + 1}</span>
                      {latest && <span className="text-primary">· 当前</span>}
                      <span>{formatDateTime(version.editedAt)}</span>
                      <span className="ml-auto flex gap-1">
                        <VersionCopy content={version.content} />
                        {!latest && messageId && (
                          <button
                            type="button"
                            className="rounded px-2 py-0.5 text-xs text-primary hover:bg-primary-50"
                            title="还原到此版本"
                            onClick={() => void actions.restoreVersion(messageId, version.content)}
                          >
                            还原
                          </button>
                        )}
                      </span>
                    </div>
                    <LongText text={version.content} as="div" className="whitespace-pre-wrap break-words text-sm" />
                  </li>
                );
              })}
            </ol>
          )}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
