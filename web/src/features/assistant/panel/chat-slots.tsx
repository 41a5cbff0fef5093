// The places in the chat tab that the chat's own parts fill. Each slot is a
// component without properties that reads what it needs through `useGateway()`
// and `usePanel()`. Until a part is built its placeholder stands here; building
// it means replacing one entry below.

import type { ComponentType, ReactNode } from "react";
import { ChatBanners } from "../chat/render/ChatBanners";
import { ChatDialogs } from "../chat/render/dialogs/ChatDialogs";
import { MessageView } from "../chat/render/MessageView";
import { PinnedMessages } from "../chat/render/PinnedMessages";
import { SubToolbarExtras } from "../chat/render/SubToolbarExtras";
import { ChatStateProvider } from "../chat/state/ChatStateProvider";
import { HeaderPickers } from "../commands/pickers/HeaderPickers";
import { MessageInput } from "../composer/MessageInput";
import { FilesPanel } from "../files/FilesPanel";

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
  HeaderPickers,
  SubToolbarExtras,
  PinnedMessages,
  ChatBanners,
  MessageView,
  Composer: MessageInput,
  ChatDialogs,
  FilesPanel,
};
