// The sessions list's rows and actions: load, title hints, new conversation,
// rename, pin, delete, and the checkpoints with branch and restore.

import { useCallback, useEffect, useRef, useState } from "react";
import { gatewayCall, listOf, onGatewayEvent, type Checkpoint, type GatewaySession } from "../gateway/catalogue";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useGateway } from "../gateway/use-gateway-client";
import { usePanel, usePanelStore } from "../panel/panel-store";
import { readPinnedSessions, writePinnedSessions } from "../sessions/pinned-sessions";
import { newConversationKey } from "../sessions/session-keys";
import { readSessionTitles, removeSessionTitle, setSessionTitle } from "../sessions/session-titles";
import { sessionRowOf, sortSessionRows, type SessionRow } from "../sessions/session-row";
import { onAssistantEvent } from "../window-events";

export interface CheckpointDialogState {
  row: SessionRow;
  checkpoints: Checkpoint[];
}

export interface ConversationTexts {
  deleteFailed: string;
  branchFailed: string;
  restoreFailed: string;
}

/** The failure's text for a host dialog, cut to what a notice shows. */
const errorText = (reason: unknown) => shortText(reason instanceof Error ? reason.message : String(reason), NOTICE_CHARS);

export function useConversationList(texts: ConversationTexts, onSelected?: () => void) {
  const client = useGateway();
  const store = usePanelStore();
  const selectedKey = usePanel((s) => s.activeConversation?.sessionKey ?? null);
  const [rows, setRows] = useState<SessionRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [checkpointDialog, setCheckpointDialog] = useState<CheckpointDialogState | null>(null);
  const loads = useRef(0);
  /** The selected session shown on its own because the gateway did not list it. */
  const unlistedSelection = useRef<string | null>(null);
  const latestClient = useRef(client);
  latestClient.current = client;

  const select = useCallback(
    (row: SessionRow) => {
      store.getState().selectConversation(row);
      onSelected?.();
    },
    [store, onSelected],
  );

  const load = useCallback(async () => {
    const c = latestClient.current;
    if (c.status !== "open") return;
    const request = ++loads.current;
    setLoading(true);
    let next: SessionRow[] = [];
    try {
      const reply = await gatewayCall(c, "sessions.list", {});
      const titles = readSessionTitles();
      const pinned = readPinnedSessions();
      next = sortSessionRows(
        listOf<GatewaySession>(reply.sessions)
          .map((session) => (session && typeof session === "object" ? sessionRowOf(session, titles, pinned) : null))
          .filter((row): row is SessionRow => row !== null),
      );
    } catch {
      next = [];
    }
    if (request !== loads.current) return;
    store.getState().sessionsLoaded(next);
    const extra = unlistedSelection.current;
    if (extra && next.some((row) => row.sessionKey === extra)) unlistedSelection.current = null;
    setRows(extra && unlistedSelection.current ? [{ sessionKey: extra }, ...next] : next);
    setLoading(false);
  }, [store]);

  // Load whenever the client is open and changes (status or user configuration), and on "sessions.changed".
  useEffect(() => {
    if (client.status !== "open") return;
    void load();
    return onGatewayEvent(client, "sessions.changed", () => void load());
  }, [client, load]);

  // A selected session that the list does not hold is shown at the top.
  useEffect(() => {
    if (!selectedKey) return;
    setRows((current) => {
      if (current.some((row) => row.sessionKey === selectedKey)) return current;
      unlistedSelection.current = selectedKey;
      return [{ sessionKey: selectedKey }, ...current];
    });
  }, [selectedKey]);

  // Titles that the chat derives from a first message.
  useEffect(
    () =>
      onAssistantEvent("openclaw:conversation-title-hint", ({ sessionKey, title }) => {
        if (typeof sessionKey !== "string" || !sessionKey || typeof title !== "string" || !title) return;
        setSessionTitle(sessionKey, title);
        setRows((current) => current.map((row) => (row.sessionKey === sessionKey && !row.title ? { ...row, title } : row)));
      }),
    [],
  );

  const startConversation = useCallback(() => {
    const agentId = store.getState().activeAgentId;
    if (!agentId) return;
    const row: SessionRow = { sessionKey: newConversationKey(agentId) };
    unlistedSelection.current = row.sessionKey;
    setRows((current) => [row, ...current]);
    select(row);
  }, [select, store]);

  /** Renames a row; false (and nothing sent) for a blank title. */
  const rename = useCallback(
    async (row: SessionRow, text: string): Promise<boolean> => {
      const title = text.trim();
      if (!title) return false;
      try {
        await gatewayCall(latestClient.current, "sessions.patch", { key: row.sessionKey, label: title });
      } catch (reason) {
        console.warn("[ConversationList] sessions.patch label failed (using local fallback):", reason);
      }
      setSessionTitle(row.sessionKey, title);
      store.getState().sessionTitled(row.sessionKey, title);
      setRows((current) => current.map((r) => (r.sessionKey === row.sessionKey ? { ...r, title } : r)));
      return true;
    },
    [store],
  );

  const togglePin = useCallback((row: SessionRow) => {
    const pinned = readPinnedSessions();
    if (row.pinned) pinned.delete(row.sessionKey);
    else pinned.add(row.sessionKey);
    writePinnedSessions(pinned);
    setRows((current) => sortSessionRows(current.map((r) => (r.sessionKey === row.sessionKey ? { ...r, pinned: !row.pinned } : r))));
  }, []);

  /** Asks, then deletes; false when the user said no (the menu stays open). */
  const remove = useCallback(
    async (row: SessionRow): Promise<boolean> => {
      if (!window.confirm("删除该会话？消息历史将丢失。")) return false;
      try {
        await gatewayCall(latestClient.current, "sessions.delete", { key: row.sessionKey });
        removeSessionTitle(row.sessionKey);
        if (unlistedSelection.current === row.sessionKey) unlistedSelection.current = null;
        setRows((current) => current.filter((r) => r.sessionKey !== row.sessionKey));
      } catch (reason) {
        window.alert(`${texts.deleteFailed}: ${errorText(reason)}`);
      }
      return true;
    },
    [texts.deleteFailed],
  );

  const openCheckpoints = useCallback(async (row: SessionRow) => {
    let checkpoints: Checkpoint[] = [];
    try {
      const reply = await gatewayCall(latestClient.current, "sessions.compaction.list", { key: row.sessionKey });
      checkpoints = listOf<Checkpoint>(reply.checkpoints).filter((c) => c && typeof c.id === "string");
    } catch {
      checkpoints = [];
    }
    setCheckpointDialog({ row, checkpoints });
  }, []);

  const branch = useCallback(
    async (row: SessionRow, checkpoint: Checkpoint) => {
      try {
        const reply = await gatewayCall(latestClient.current, "sessions.compaction.branch", { key: row.sessionKey, checkpointId: checkpoint.id });
        if (typeof reply.key !== "string" || !reply.key) return;
        await load();
        select({ sessionKey: reply.key });
        setCheckpointDialog(null);
      } catch (reason) {
        window.alert(`${texts.branchFailed}: ${errorText(reason)}`);
      }
    },
    [load, select, texts.branchFailed],
  );

  const restore = useCallback(
    async (row: SessionRow, checkpoint: Checkpoint) => {
      if (!window.confirm("恢复到该存档点？之后的消息会丢失。")) return;
      try {
        await gatewayCall(latestClient.current, "sessions.compaction.restore", { key: row.sessionKey, checkpointId: checkpoint.id });
        await load();
        setCheckpointDialog(null);
      } catch (reason) {
        window.alert(`${texts.restoreFailed}: ${errorText(reason)}`);
      }
    },
    [load, texts.restoreFailed],
  );

  return {
    rows,
    loading,
    selectedKey,
    select,
    startConversation,
    rename,
    togglePin,
    remove,
    checkpointDialog,
    openCheckpoints,
    closeCheckpoints: () => setCheckpointDialog(null),
    branch,
    restore,
  };
}
