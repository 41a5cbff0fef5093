// What the user can do with a message: copy, regenerate, edit (save only, or
// save and resend), restore an earlier version, rate a reply, pin, and open a
// tool's full output. Failures that the user must know of end as error toasts.

import { createStore, type StoreApi } from "zustand";
import { errorText } from "../../../../lib/errors/error-text";
import { gatewayCall, type GatewayCaller } from "../../gateway/catalogue";
import type { PanelStore, SideResult } from "../../panel/panel-store";
import { randomUuid } from "../../local-ids";
import { KEPT_WAITING, QUEUE_FULL_REASON, settleFailedSend, type OutgoingStore } from "../../queue/outgoing";
import type { ChatMessage } from "../model/types";
import type { ChatController } from "../state/chat-controller";

export const FEEDBACK_CATEGORIES = [
  ["inaccurate", "不准确"],
  ["irrelevant", "答非所问"],
  ["unsafe", "不安全 / 违规"],
  ["too-long", "太啰嗦"],
  ["too-short", "太简略"],
  ["tool-error", "工具调用错误"],
  ["other", "其他"],
] as const;

export type FeedbackCategory = (typeof FEEDBACK_CATEGORIES)[number][0];

/** Which of the chat's dialogs is open. */
export interface ChatDialogState {
  /** The message whose edit history is shown. */
  historyFor: string | null;
  /** The run whose reply is being rated down. */
  feedbackFor: string | null;
}

export interface Toasts {
  success(text: string): void;
  error(text: string): void;
  /** A neutral notice (a message kept waiting); error toasts stand in without it. */
  info?(text: string): void;
}

export interface MessageActions {
  copy(text: string): Promise<void>;
  regenerate(message: ChatMessage): Promise<void>;
  /** Gives a user message a new text; `resend` also sends it again as a new run. */
  saveEdit(message: ChatMessage, text: string, resend: boolean): Promise<void>;
  restoreVersion(messageId: string, content: string): Promise<void>;
  rateUp(runId: string): Promise<void>;
  rateDown(runId: string, categories: FeedbackCategory[], comment: string): Promise<void>;
  togglePin(messageId: string): void;
  openHistory(messageId: string): void;
  openFeedback(runId: string): void;
  closeDialogs(): void;
  openSideResult(result: SideResult): void;
}

export interface MessageActionDeps {
  controller: ChatController;
  panel: PanelStore;
  dialogs: StoreApi<ChatDialogState>;
  client: () => GatewayCaller;
  toasts: Toasts;
  /** Where a message sent again is stored with its idempotency key until the gateway answers. */
  outgoing: OutgoingStore;
  newRunId?: () => string;
}

export { QUEUE_FULL_REASON };

/** How a message sent again ended, when not taken: "waiting" and "queued" wait in the queue, "refused" did not go. */
type NewRunOutcome = { outcome: "sent" } | { outcome: "waiting" | "queued" } | { outcome: "refused"; reason: unknown };

/** "<prefix>" followed by the first 100 characters of the error text. */
export const failureText = (prefix: string, reason: unknown) => prefix + errorText(reason, String(reason)).slice(0, 100);

export function createDialogStore(): StoreApi<ChatDialogState> {
  return createStore<ChatDialogState>()(() => ({ historyFor: null, feedbackFor: null }));
}

/** Copies a text to the clipboard, with the selection-based fallback where the clipboard interface is refused. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    /* fall back below */
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand("copy");
  } finally {
    area.remove();
  }
}

export function createMessageActions({ controller, panel, dialogs, client, toasts, outgoing, newRunId = randomUuid }: MessageActionDeps): MessageActions {
  const sessionKey = () => controller.store.getState().sessionKey;

  /**
   * Sends a text as a new run with a placeholder. Like the composer's send, the message is stored
   * with its idempotency key before it leaves and stays stored until the gateway answers: a reload
   * or an ended web process meanwhile finds it waiting, and it goes once with that key. Without an
   * answer (or without a connection) it waits in the queue; a refusal rolls the placeholder back.
   */
  async function sendAsNewRun(key: string, message: string): Promise<NewRunOutcome> {
    const runId = newRunId();
    if (!outgoing.keep(key, message, runId)) return { outcome: "refused", reason: QUEUE_FULL_REASON };
    controller.startPlaceholder(runId);
    try {
      await gatewayCall(client(), "chat.send", { sessionKey: key, message, deliver: false, idempotencyKey: runId });
      outgoing.forget(key, runId);
      return { outcome: "sent" };
    } catch (reason) {
      controller.rollbackPlaceholder(runId);
      const settled = settleFailedSend(outgoing, key, runId, reason);
      if (settled === "waiting") (toasts.info ?? toasts.error)(KEPT_WAITING);
      return settled === "refused" ? { outcome: "refused", reason } : { outcome: settled };
    }
  }

  async function feedback(runId: string, rating: "up" | "down", extra: { categories?: FeedbackCategory[]; comment?: string }) {
    const key = sessionKey();
    if (!key || !runId) return;
    try {
      await gatewayCall(client(), "chat.feedback", { sessionKey: key, runId, rating, ...extra });
      toasts.success(rating === "up" ? "感谢反馈 👍" : "已记录反馈");
    } catch (reason) {
      toasts.error(failureText("反馈提交失败: ", reason));
    }
  }

  return {
    copy: copyText,

    async regenerate(message) {
      const messages = controller.store.getState().messages;
      const index = messages.findIndex((m) => m.id === message.id);
      const prompt = messages
        .slice(0, Math.max(0, index))
        .reverse()
        .find((m) => m.role === "user");
      const text = prompt ? (typeof prompt.content === "string" ? prompt.content : JSON.stringify(prompt.content)) : "";
      const key = sessionKey();
      if (!prompt || !text || !key) {
        toasts.error("找不到对应的用户消息");
        return;
      }
      const sent = await sendAsNewRun(key, text);
      if (sent.outcome === "refused") toasts.error(failureText("重新生成失败: ", sent.reason));
    },

    async saveEdit(message, text, resend) {
      const key = sessionKey();
      if (!key) return;
      const before = message.content;
      controller.setMessageContent(message.id, text);
      if (!resend) {
        controller.applyEdit(message.id, text);
        const params = { sessionKey: key, messageId: message.id, newContent: text };
        try {
          await gatewayCall(client(), "chat.edit-message-persist", params);
        } catch {
          try {
            await gatewayCall(client(), "chat.edit-message", params);
          } catch {
            /* the local text stays */
          }
        }
        return;
      }
      // Kept waiting, the new text stands: it is what goes once the gateway is there.
      const sent = await sendAsNewRun(key, text);
      if (sent.outcome === "refused") {
        controller.setMessageContent(message.id, before);
        toasts.error(failureText("编辑失败: ", sent.reason));
      }
    },

    async restoreVersion(messageId, content) {
      const key = sessionKey();
      if (!key) return;
      controller.applyEdit(messageId, content);
      dialogs.setState({ historyFor: null });
      try {
        await gatewayCall(client(), "chat.edit-message", { sessionKey: key, messageId, newContent: content });
      } catch {
        /* the local version stays */
      }
    },

    rateUp: (runId) => feedback(runId, "up", {}),

    async rateDown(runId, categories, comment) {
      dialogs.setState({ feedbackFor: null });
      const extra: { categories?: FeedbackCategory[]; comment?: string } = {};
      if (categories.length > 0) extra.categories = categories;
      if (comment.trim()) extra.comment = comment.trim();
      await feedback(runId, "down", extra);
    },

    togglePin: (messageId) => controller.togglePin(messageId),
    openHistory: (messageId) => dialogs.setState({ historyFor: messageId }),
    openFeedback: (runId) => dialogs.setState({ feedbackFor: runId }),
    closeDialogs: () => dialogs.setState({ historyFor: null, feedbackFor: null }),
    openSideResult: (result) => panel.getState().setSideResult(result),
  };
}
