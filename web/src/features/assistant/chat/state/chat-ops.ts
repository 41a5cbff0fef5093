// What the chat offers the composer, the slash commands and the message actions:
// one object of operations (`useChatOps()`, stable while the chat tab lives) and
// the chat's state for rendering (`useChat(selector)`, `useChatStreaming()`).

import { createContext, useContext, useSyncExternalStore } from "react";
import { useStore, type StoreApi } from "zustand";
import type { OfflineSendQueue, QueueView } from "../../queue/offline-queue";
import type { QueuedMessage } from "../../queue/queue-storage";
import type { SessionRow } from "../../sessions/session-row";
import type { ChatDialogState, MessageActions } from "../actions/message-actions";
import type { ChatMessage, ToolMessage } from "../model/types";
import { isStreaming, type ChatController, type ChatState } from "./chat-controller";

export interface ChatOps {
  /** The selected session's key at the time of the call, or null. */
  sessionKey(): string | null;
  /** Selects a session (a key or a row); moving to another session clears the messages at once. */
  selectSession(session: string | SessionRow): void;
  /** Clears the selection (the chat then opens the active agent's main session when it can). */
  clearSession(): void;

  /** Adds a message typed here (role "user"); returns its id. */
  addUserMessage(content: string): string;
  /** Removes a message added with `addUserMessage` (a failed send). */
  rollbackUserMessage(id: string): void;
  /** The session's stored queue changed: its waiting messages are shown with " ⏳" after their text. */
  showWaiting(sessionKey: string, waiting: readonly QueuedMessage[]): void;
  /** The gateway accepted the queued message sent with this idempotency key: it shows as sent. */
  markDelivered(idempotencyKey: string): void;
  /** Loads the selected session's history again (while the client is open); the list merges with it as on every load. */
  reloadHistory(): void;
  /** An empty, streaming assistant reply for a run id (the run id is the send's idempotency key). */
  startPlaceholder(runId: string): void;
  /** Removes the run's placeholder while it is still empty. */
  rollbackPlaceholder(runId: string): void;
  /** A local notice (role "system", shown as Markdown). */
  appendNotice(content: string): void;

  /** The current messages and tool messages, read at the time of the call. */
  messages(): readonly ChatMessage[];
  toolMessages(): readonly ToolMessage[];
  replaceMessages(messages: ChatMessage[]): void;
  clearMessages(): void;
  clearToolMessages(): void;
  /** Clears the compaction and fallback banners. */
  clearStatuses(): void;

  /** True while any assistant reply is streaming (read at the time of the call; `useChatStreaming` for rendering). */
  isStreaming(): boolean;
  /** "chat.abort" for the selected session; a failure is only logged. */
  abort(): Promise<void>;
  /** Saves the selected session as Markdown ("openclaw-<session key>.md"); nothing without a session. */
  exportMarkdown(): void;
}

export interface ChatContextValue {
  controller: ChatController;
  ops: ChatOps;
  /**
   * The offline queue of the selected session: what waits to be sent, and every message on its
   * way to the gateway (the composer's sends, regenerates, edits sent again), kept until answered.
   */
  queue: OfflineSendQueue;
  /** The message actions of the chat's own views (copy, regenerate, edit, feedback, pins, dialogs). */
  actions: MessageActions;
  dialogs: StoreApi<ChatDialogState>;
}

export const ChatContext = createContext<ChatContextValue | null>(null);

function useChatContext(hook: string): ChatContextValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error(`${hook}: no chat above this view (render it inside the chat tab's ChatStateProvider)`);
  return value;
}

/** The chat's operations; the object stays the same while the chat tab is mounted. */
export function useChatOps(): ChatOps {
  return useChatContext("useChatOps").ops;
}

/** Reads the chat's state (messages, tool messages, loading, statuses, pins, edit versions). */
export function useChat<T>(selector: (state: ChatState) => T): T {
  return useStore(useChatContext("useChat").controller.store, selector);
}

/** Whether a reply is streaming (the composer shows its abort button meanwhile). */
export function useChatStreaming(): boolean {
  return useChat((s) => isStreaming(s.messages));
}

/** The message actions, stable while the chat tab lives. */
export function useMessageActions(): MessageActions {
  return useChatContext("useMessageActions").actions;
}

/** Which of the chat's dialogs is open. */
export function useChatDialogs<T>(selector: (state: ChatDialogState) => T): T {
  return useStore(useChatContext("useChatDialogs").dialogs, selector);
}

/** The chat's offline queue and what it holds for the selected session now (the composer shows it). */
export function useChatQueue(): { queue: OfflineSendQueue; view: QueueView } {
  const queue = useChatContext("useChatQueue").queue;
  const view = useSyncExternalStore(queue.subscribe, queue.snapshot);
  return { queue, view };
}

/** The controller itself, for the chat's own views. */
export function useChatController(): ChatController {
  return useChatContext("useChatController").controller;
}
