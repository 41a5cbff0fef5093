// The right part of the chat's sub-toolbar: the number of pinned messages and the Markdown export.

import { Button } from "@heroui/react";
import { FileDown, Pin } from "lucide-react";
import { useOpenclawTexts } from "../../i18n";
import { usePanel } from "../../panel/panel-store";
import { useChat, useChatOps } from "../state/chat-ops";

export function SubToolbarExtras() {
  const t = useOpenclawTexts();
  const ops = useChatOps();
  const hasSession = usePanel((s) => s.activeConversation !== null);
  const messageCount = useChat((s) => s.messages.length);
  const pinnedCount = useChat((s) => s.messages.filter((m) => s.pinned.has(m.id)).length);
  return (
    <>
      {pinnedCount > 0 && (
        <span className="flex items-center gap-1 text-xs text-default-500" data-testid="pinned-count">
          <Pin size={12} />
          {t("chat.pinned_count", "{{count}} 已固定", { count: pinnedCount })}
        </span>
      )}
      <Button
        size="sm"
        variant="light"
        isDisabled={!hasSession || messageCount === 0}
        startContent={<FileDown size={14} />}
        onPress={() => ops.exportMarkdown()}
        data-testid="export-markdown"
      >
        {t("chat.export_md", "导出 Markdown")}
      </Button>
    </>
  );
}
