// Wraps the chat tab: owns the chat's state for the panel's selected session,
// feeds it from the gateway, and hands out the chat's operations.

import { useEffect, useRef, useState, type ReactNode } from "react";
import toast from "react-hot-toast";
import { gatewayCall, onGatewayEvent } from "../../gateway/catalogue";
import { useGateway } from "../../gateway/use-gateway-client";
import { usePanel, usePanelStore, type PanelStore } from "../../panel/panel-store";
import { outgoingOf } from "../../queue/outgoing";
import { waitingSessions } from "../../queue/queue-storage";
import { useOfflineQueue } from "../../queue/use-offline-queue";
import { defaultSession } from "../../sessions/default-session";
import type { SessionRow } from "../../sessions/session-row";
import { exportSession } from "../actions/export-markdown";
import { createDialogStore, createMessageActions } from "../actions/message-actions";
import { useAutoTitle } from "../actions/use-auto-title";
import { ChatController } from "./chat-controller";
import { ChatContext, type ChatContextValue, type ChatOps } from "./chat-ops";

const selectedKeyOf = (panel: PanelStore) => panel.getState().activeConversation?.sessionKey ?? null;

function createOps(controller: ChatController, panel: PanelStore, client: () => ReturnType<typeof useGateway>): ChatOps {
  const state = () => controller.store.getState();
  return {
    sessionKey: () => state().sessionKey,
    selectSession: (session) => panel.getState().selectConversation(typeof session === "string" ? ({ sessionKey: session } satisfies SessionRow) : session),
    clearSession: () => panel.getState().selectConversation(null),
    addUserMessage: (content) => controller.addUserMessage(content),
    rollbackUserMessage: (id) => controller.removeMessage(id),
    showWaiting: (sessionKey, waiting) => controller.showWaiting(sessionKey, waiting),
    markDelivered: (idempotencyKey) => controller.markDelivered(idempotencyKey),
    reloadHistory() {
      const sessionKey = state().sessionKey;
      const current = client();
      if (sessionKey && current.status === "open") void controller.loadHistory(current, sessionKey);
    },
    startPlaceholder: (runId) => controller.startPlaceholder(runId),
    rollbackPlaceholder: (runId) => controller.rollbackPlaceholder(runId),
    appendNotice: (content) => controller.appendNotice(content),
    messages: () => state().messages,
    toolMessages: () => state().toolMessages,
    replaceMessages: (messages) => controller.replaceMessages(messages),
    clearMessages: () => controller.replaceMessages([]),
    clearToolMessages: () => controller.clearToolMessages(),
    clearStatuses: () => controller.clearStatuses(),
    isStreaming: () => controller.isStreaming(),
    async abort() {
      const sessionKey = state().sessionKey;
      if (!sessionKey) return;
      try {
        await gatewayCall(client(), "chat.abort", { sessionKey });
      } catch (reason) {
        console.warn("chat.abort failed (可能本就没在跑):", reason);
      }
    },
    exportMarkdown() {
      const session = panel.getState().activeConversation;
      if (!session) return;
      exportSession(session, state().messages, state().toolMessages);
    },
  };
}

export function ChatStateProvider({ children }: { children?: ReactNode }) {
  const client = useGateway();
  const panel = usePanelStore();
  const latestClient = useRef(client);
  latestClient.current = client;

  const [controller] = useState(() => {
    const made = new ChatController({ activeModel: () => panel.getState().activeModelId });
    made.setSession(selectedKeyOf(panel));
    return made;
  });
  const selectedKey = usePanel((s) => s.activeConversation?.sessionKey ?? null);

  // The selected session's queue. Once the gateway took waiting messages, the chat shows them as
  // its history has them: a message it had taken before (its answer lost with a page that ended)
  // is listed there once, not twice.
  const { queue, view: queueView } = useOfflineQueue(
    client,
    selectedKey,
    (message) => controller.markDelivered(message.idempotencyKey),
    () => {
      const sessionKey = controller.store.getState().sessionKey;
      const current = latestClient.current;
      if (sessionKey && current.status === "open") void controller.loadHistory(current, sessionKey);
    },
  );
  // What waits in the stored queue is shown in the chat, whenever the queue or the session changes.
  useEffect(() => {
    if (queueView.sessionKey) controller.showWaiting(queueView.sessionKey, queueView.waiting);
  }, [queueView, controller]);

  const [value] = useState<ChatContextValue>(() => {
    const client = () => latestClient.current;
    const dialogs = createDialogStore();
    const toasts = { success: (text: string) => void toast.success(text), error: (text: string) => void toast.error(text), info: (text: string) => void toast(text) };
    const actions = createMessageActions({ controller, panel, dialogs, client, toasts, outgoing: outgoingOf(queue) });
    return { controller, ops: createOps(controller, panel, client), actions, dialogs, queue };
  });

  // Follow the selection at once (not after a render), so that a message added right after
  // selecting a session stays; the palette's "new chat" empties the list.
  useEffect(() => {
    controller.setSession(selectedKeyOf(panel));
    const off = panel.subscribe((next, previous) => {
      controller.setSession(next.activeConversation?.sessionKey ?? null);
      if (next.newChatRequests !== previous.newChatRequests) {
        controller.replaceMessages([]);
        controller.clearToolMessages();
      }
    });
    return () => {
      off();
      controller.dispose();
    };
  }, [controller, panel]);

  // Without a selection, the default session (the active agent's session with waiting messages,
  // else its main session) once the client is open, and also once a connection has failed, so
  // that offline (after a reload, after another agent's choice) the waiting messages show and
  // what is typed has a session to wait in. Only the first connecting shows the empty state.
  const activeAgentId = usePanel((s) => s.activeAgentId);
  const reachable = client.status === "open" || client.status === "reconnecting" || client.status === "error" || client.halted !== null;
  useEffect(() => {
    if (selectedKey || !reachable) return;
    const key = defaultSession(activeAgentId, waitingSessions());
    if (key) panel.getState().selectConversation({ sessionKey: key });
  }, [selectedKey, reachable, activeAgentId, panel]);

  useEffect(() => {
    const offs = [
      onGatewayEvent(client, "chat", (payload) => controller.onChatEvent(payload)),
      onGatewayEvent(client, "agent", (payload) => controller.onAgentEvent(payload)),
      onGatewayEvent(client, "message.edited", (payload) => controller.onMessageEdited(payload)),
    ];
    return () => offs.forEach((off) => off());
  }, [client, controller]);

  // A reply still coming when the connection drops will not come on over it: it is marked as cut.
  const wasOpen = useRef(false);
  useEffect(() => {
    const open = client.status === "open";
    if (wasOpen.current && !open) controller.connectionLost();
    wasOpen.current = open;
  }, [client.status, controller]);

  // The history loads every time the client opens, and again for every new client object or session.
  useEffect(() => {
    if (!selectedKey) return;
    const off = client.onConnect(() => void controller.loadHistory(client, selectedKey));
    return () => {
      off();
      controller.supersedeLoads();
    };
  }, [client, selectedKey, controller]);

  useAutoTitle(controller);

  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}
