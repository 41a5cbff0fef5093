// The places in the chat tab that the chat's own parts fill. Each slot is a
// component without properties that reads what it needs through `useGateway()`
// and `usePanel()`. Until a part is built its placeholder stands here; building
// it means replacing one entry below.

import type { ComponentType, ReactNode } from "react";
import { Button } from "@heroui/react";
import { FileDown } from "lucide-react";
import { ChatStateProvider } from "../chat/state/ChatStateProvider";
import { useOpenclawTexts } from "../i18n";

function Nothing() {
  return null;
}

function ExportButtonPlaceholder() {
  const t = useOpenclawTexts();
  return (
    <Button size="sm" variant="light" isDisabled startContent={<FileDown size={14} />}>
      {t("chat.export_md", "导出 Markdown")}
    </Button>
  );
}

function MessageViewPlaceholder() {
  return <div className="flex-1" data-testid="chat-message-view" />;
}

function ComposerPlaceholder() {
  const t = useOpenclawTexts();
  return (
    <div className="border-t border-divider p-3" data-testid="chat-composer">
      <div className="rounded-xl border border-divider bg-content2 px-3 py-2 text-sm text-default-400">
        {t("input.placeholder_open", "输入消息，/ 调用命令")}
      </div>
    </div>
  );
}

export interface ChatSlots {
  /** Wraps the whole chat tab: the chat's message state lives here. */
  ChatStateProvider: ComponentType<{ children?: ReactNode }>;
  /** Agent, Soul, model and recent-session pickers above the chat. */
  HeaderPickers: ComponentType;
  /** Right part of the sub-toolbar: pinned-message count and the export button. */
  SubToolbarExtras: ComponentType;
  /** The selected session's pinned messages above the history. */
  PinnedMessages: ComponentType;
  /** Compaction and model-fallback banners under the gateway banners. */
  ChatBanners: ComponentType;
  /** The message list of the selected session. */
  MessageView: ComponentType;
  /** The input area under the chat. */
  Composer: ComponentType;
  /** Dialogs above everything (side result, edit history). */
  ChatDialogs: ComponentType;
  /** The files panel of the sidebar. */
  FilesPanel: ComponentType;
}

export const chatSlots: ChatSlots = {
  ChatStateProvider,
  HeaderPickers: Nothing,
  SubToolbarExtras: ExportButtonPlaceholder,
  PinnedMessages: Nothing,
  ChatBanners: Nothing,
  MessageView: MessageViewPlaceholder,
  Composer: ComposerPlaceholder,
  ChatDialogs: Nothing,
  FilesPanel: Nothing,
};
