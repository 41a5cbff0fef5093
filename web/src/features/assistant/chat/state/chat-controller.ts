// The chat's message state for the selected session and everything that feeds
// it: history loads, the gateway's "chat", "agent" and "message.edited" events
// with their timers, placeholders, local messages and pins. React reads the
// state through `store`; nothing here depends on React.

import { createStore, type StoreApi } from "zustand";
import { errorText } from "../../../../lib/errors/error-text";
import { gatewayCall, listOf, type AgentEventPayload, type ChatEventPayload, type GatewayCaller, type HistoryRecord } from "../../gateway/catalogue";
import { applyChatEvent, chatEventText, cutReplies, endPlaceholder, rollbackPlaceholder, startPlaceholder } from "../model/chat-events";
import { applyEdits, readEditStore, recordEdit, type EditStore } from "../model/edit-store";
import { historyMessage, HISTORY_PENDING as PENDING, mergeHistory, QUEUED_MARK, withoutQueuedMark, type HistoryStatus } from "../model/history";
import { recordFirstDelta } from "../model/latency-record";
import { isObject } from "../model/message-text";
import { readPinnedMessages, togglePinnedMessage } from "../model/pinned-messages";
import { COMPACTION_CLEAR_MS, compactionAfter, completeCompaction, FALLBACK_CLEAR_MS, fallbackStatusOf } from "../model/run-statuses";
import { ToolStream } from "../model/tool-stream";
import type { QueuedMessage } from "../../queue/queue-storage";
import { LOCAL_USER_PREFIX, localUserId, noticeId, type ChatMessage, type CompactionStatus, type FallbackStatus, type ToolMessage } from "../model/types";

export const TOOL_REBUILD_MS = 80;

/** The chat entry of a queued message: a local user message whose id follows from the queue's ("q_<ms>_<abcd>"). */
const waitingEntryId = (queued: QueuedMessage) => LOCAL_USER_PREFIX + queued.id.replace(/^q_/, "");
export const HISTORY_LIMIT = 200;

export interface ChatState {
  /** The session the messages belong to (the panel's selected session). */
  sessionKey: string | null;
  messages: ChatMessage[];
  toolMessages: ToolMessage[];
  /** True while a history load runs. */
  loading: boolean;
  /** What the session's history load has answered so far (see `HistoryStatus`). */
  history: HistoryStatus;
  compaction: CompactionStatus | null;
  fallback: FallbackStatus | null;
  /** Ids of the session's pinned messages. */
  pinned: ReadonlySet<string>;
  /** The session's local edit versions by message id. */
  edits: EditStore;
  /** The tool calls whose cards are open, by call id. */
  openTools: ReadonlySet<string>;
}

export interface ChatControllerDeps {
  now?: () => number;
  /** The model active at the time a placeholder is made. */
  activeModel?: () => string | null;
}

const preview = (text: string) => text.slice(0, 80);

export class ChatController {
  readonly store: StoreApi<ChatState>;
  private readonly now: () => number;
  private readonly activeModel: () => string | null;
  private tools = new ToolStream();
  private toolTimer: ReturnType<typeof setTimeout> | null = null;
  private compactionTimer: ReturnType<typeof setTimeout> | null = null;
  private fallbackTimer: ReturnType<typeof setTimeout> | null = null;
  /** The last session that had messages on screen, so that coming back through "none" does not clear them. */
  private ownerKey: string | null = null;
  private generation = 0;
  private pendingLoads = 0;
  /** The entries of the messages waiting in the offline queue, by the idempotency key they are sent with. */
  private queuedEntries = new Map<string, string>();

  constructor(deps: ChatControllerDeps = {}) {
    this.now = deps.now ?? Date.now;
    this.activeModel = deps.activeModel ?? (() => null);
    this.store = createStore<ChatState>()(() => ({
      sessionKey: null,
      messages: [],
      toolMessages: [],
      loading: false,
      history: PENDING,
      compaction: null,
      fallback: null,
      pinned: new Set(),
      edits: {},
      openTools: new Set(),
    }));
  }

  private get state() {
    return this.store.getState();
  }

  private setMessages(update: (messages: ChatMessage[]) => ChatMessage[]) {
    const current = this.state.messages;
    const next = update(current);
    if (next !== current) this.store.setState({ messages: next });
  }

  // ---- Session ------------------------------------------------------------

  /**
   * Follows the panel's selected session. Moving to another session clears the messages,
   * the tool messages and the stream state; any change clears the statuses and reads the
   * session's pins and edit versions. Earlier history loads no longer count.
   */
  setSession(sessionKey: string | null): void {
    if (sessionKey === this.state.sessionKey) return;
    this.supersedeLoads();
    this.resetStreamState();
    const patch: Partial<ChatState> = {
      sessionKey,
      history: PENDING,
      compaction: null,
      fallback: null,
      toolMessages: [],
      openTools: new Set(),
      pinned: sessionKey ? readPinnedMessages(sessionKey) : new Set(),
      edits: sessionKey ? readEditStore(sessionKey) : {},
    };
    if (sessionKey !== null) {
      if (this.ownerKey !== null && this.ownerKey !== sessionKey) {
        patch.messages = [];
        this.queuedEntries.clear();
      }
      this.ownerKey = sessionKey;
    }
    this.store.setState(patch);
  }

  /** History replies that are still on their way change nothing any more. */
  supersedeLoads(): void {
    this.generation += 1;
  }

  private resetStreamState() {
    this.tools = new ToolStream();
    for (const timer of [this.toolTimer, this.compactionTimer, this.fallbackTimer]) if (timer) clearTimeout(timer);
    this.toolTimer = this.compactionTimer = this.fallbackTimer = null;
  }

  dispose(): void {
    this.supersedeLoads();
    this.resetStreamState();
  }

  // ---- History ------------------------------------------------------------

  /**
   * Loads the session's history and merges it with the list: an empty history or a
   * failure leaves the list as it is; a load superseded meanwhile changes nothing.
   * The history is shown as soon as it comes, with the local edit versions; the
   * gateway's edits are applied when (if) they arrive.
   */
  async loadHistory(client: GatewayCaller, sessionKey: string): Promise<void> {
    const generation = this.generation;
    const current = () => generation === this.generation && this.state.sessionKey === sessionKey;
    this.pendingLoads += 1;
    this.store.setState({ loading: true });
    let shown = false;
    try {
      const reply = await gatewayCall(client, "chat.history", { sessionKey, limit: HISTORY_LIMIT });
      const records = listOf<HistoryRecord>(reply.messages);
      if (!current()) return;
      if (records.length === 0) {
        this.store.setState({ history: { phase: "empty" } });
        return;
      }
      const edits = readEditStore(sessionKey);
      this.store.setState({ messages: mergeHistory(applyEdits(records.map(historyMessage), edits), this.state.messages), edits, history: { phase: "loaded" } });
      shown = true;
    } catch (reason) {
      if (current()) {
        console.warn("[ChatPanel] chat.history failed:", reason);
        this.store.setState({ history: { phase: "failed", error: errorText(reason, String(reason)) } });
      }
    } finally {
      this.pendingLoads -= 1;
      if (this.pendingLoads === 0) this.store.setState({ loading: false });
    }
    if (shown) await this.loadGatewayEdits(client, sessionKey, current);
  }

  /** The gateway's edits of the session: recorded as versions, then the list takes the latest versions. */
  private async loadGatewayEdits(client: GatewayCaller, sessionKey: string, current: () => boolean): Promise<void> {
    let reply;
    try {
      reply = await gatewayCall(client, "chat.message-edits.list", { sessionKey });
    } catch {
      return; // the gateway's edit list is optional
    }
    for (const edit of listOf<unknown>(reply.edits)) {
      if (!isObject(edit) || typeof edit.messageId !== "string" || typeof edit.content !== "string" || edit.content === "") continue;
      recordEdit(sessionKey, edit.messageId, edit.content, this.now());
    }
    if (!current()) return;
    const edits = readEditStore(sessionKey);
    this.store.setState({ messages: applyEdits(this.state.messages, edits), edits });
  }

  // ---- Gateway events -----------------------------------------------------

  onChatEvent(payload: ChatEventPayload): void {
    const match = !!payload.sessionKey && payload.sessionKey === this.state.sessionKey;
    console.debug(`[chat.${String(payload.state)}]`, { match, runId: payload.runId, seq: payload.seq, text: preview(chatEventText(payload)) });
    if (!match) return;
    const outcome = applyChatEvent(this.state.messages, payload, this.now());
    if (outcome.messages !== this.state.messages) this.store.setState({ messages: outcome.messages });
    if (outcome.firstDelta) recordFirstDelta(outcome.firstDelta, this.now());
  }

  onAgentEvent(payload: AgentEventPayload): void {
    const data = isObject(payload.data) ? payload.data : {};
    console.debug(`[agent.${String(payload.stream)}]`, { phase: data.phase, name: data.name, runId: payload.runId, seq: payload.seq });
    const selected = this.state.sessionKey;
    const runId = typeof payload.runId === "string" && payload.runId ? payload.runId : undefined;
    switch (payload.stream) {
      case "tool":
        if (payload.sessionKey && payload.sessionKey !== selected) return;
        this.onTool(payload, data);
        return;
      case "compaction":
        this.onCompaction(data, runId);
        return;
      case "lifecycle":
        if (!selected || payload.sessionKey !== selected) return;
        this.onLifecycle(data, runId);
        return;
      case "fallback":
        if (!selected || payload.sessionKey !== selected) return;
        this.applyFallback(data, "fallback");
        return;
      default:
        return;
    }
  }

  onMessageEdited(payload: { sessionKey?: string; messageId?: string; newContent?: string }): void {
    const sessionKey = this.state.sessionKey;
    if (!sessionKey || payload.sessionKey !== sessionKey) return;
    if (typeof payload.messageId !== "string" || !payload.messageId || typeof payload.newContent !== "string") return;
    this.applyEdit(payload.messageId, payload.newContent);
  }

  private onTool(payload: AgentEventPayload, data: Record<string, unknown>) {
    const phase = this.tools.apply({ runId: payload.runId, sessionKey: payload.sessionKey, ts: payload.ts, data }, this.now());
    if (phase === null) return;
    if (phase === "result") {
      this.rebuildTools();
    } else if (!this.toolTimer) {
      this.toolTimer = setTimeout(() => this.rebuildTools(), TOOL_REBUILD_MS);
    }
  }

  private rebuildTools() {
    if (this.toolTimer) clearTimeout(this.toolTimer);
    this.toolTimer = null;
    this.store.setState({ toolMessages: this.tools.messages() });
  }

  private onCompaction(data: Record<string, unknown>, runId: string | undefined) {
    if (this.compactionTimer) clearTimeout(this.compactionTimer);
    this.compactionTimer = null;
    const next = compactionAfter(this.state.compaction, data, runId, this.now());
    if (next === undefined) return;
    this.setCompaction(next);
  }

  private setCompaction(status: CompactionStatus | null) {
    this.store.setState({ compaction: status });
    if (status?.phase === "complete") {
      this.compactionTimer = setTimeout(() => {
        this.compactionTimer = null;
        this.store.setState({ compaction: null });
      }, COMPACTION_CLEAR_MS);
    }
  }

  private onLifecycle(data: Record<string, unknown>, runId: string | undefined) {
    const phase = typeof data.phase === "string" ? data.phase.trim() : "";
    if (phase === "end" || phase === "error") {
      if (runId) {
        const errorText = phase === "error" ? (typeof data.error === "string" && data.error.trim()) || "LLM 请求失败" : null;
        this.setMessages((messages) => endPlaceholder(messages, runId, phase, errorText));
      }
      const compaction = this.state.compaction;
      if (compaction?.phase === "retrying" && (!compaction.runId || compaction.runId === runId)) {
        if (this.compactionTimer) clearTimeout(this.compactionTimer);
        this.setCompaction(completeCompaction(compaction, runId, this.now()));
      }
    } else if (phase === "fallback" || phase === "fallback_cleared") {
      this.applyFallback(data, phase);
    }
  }

  private applyFallback(data: Record<string, unknown>, phase: "fallback" | "fallback_cleared") {
    const status = fallbackStatusOf(data, phase, this.now());
    if (!status) return;
    if (this.fallbackTimer) clearTimeout(this.fallbackTimer);
    this.store.setState({ fallback: status });
    this.fallbackTimer = setTimeout(() => {
      this.fallbackTimer = null;
      this.store.setState({ fallback: null });
    }, FALLBACK_CLEAR_MS);
  }

  /** The connection to the gateway dropped: the replies and tool calls still coming are marked as cut off. */
  connectionLost(): void {
    this.setMessages(cutReplies);
    // The tool calls still running are cut like the reply; a card waiting for the rebuild timer is
    // rebuilt now, so that none shows as running any more.
    if (this.tools.cutRunning() || this.toolTimer) this.rebuildTools();
  }

  // ---- Operations ---------------------------------------------------------

  /** Adds a message typed here; returns its id. */
  addUserMessage(content: string): string {
    const id = localUserId(this.now());
    this.setMessages((messages) => [...messages, { id, role: "user", content }]);
    return id;
  }

  /**
   * The messages waiting in the session's stored queue (in their order) are on screen as
   * "<text> ⏳", also after a session switch or a reload; a message that left the queue without
   * being taken by the gateway (a dead letter, listed in the composer) leaves the list.
   * A list for another session than the chat's changes nothing.
   */
  showWaiting(sessionKey: string, waiting: readonly QueuedMessage[]): void {
    if (sessionKey !== this.state.sessionKey) return;
    const keys = new Set(waiting.map((m) => m.idempotencyKey));
    const gone = new Set<string>();
    for (const [key, id] of this.queuedEntries) {
      if (keys.has(key)) continue;
      this.queuedEntries.delete(key);
      gone.add(id);
    }
    this.setMessages((messages) => {
      let next = gone.size > 0 ? messages.filter((m) => !gone.has(m.id)) : messages;
      for (const queued of waiting) {
        if (this.queuedEntries.has(queued.idempotencyKey)) continue;
        const id = waitingEntryId(queued);
        this.queuedEntries.set(queued.idempotencyKey, id);
        if (!next.some((m) => m.id === id)) next = [...next, { id, role: "user", content: queued.message + QUEUED_MARK }];
      }
      return next;
    });
  }

  /** The gateway accepted a queued message: its entry shows it as sent (the " ⏳" goes). */
  markDelivered(idempotencyKey: string): void {
    const id = this.queuedEntries.get(idempotencyKey);
    if (id === undefined) return;
    this.queuedEntries.delete(idempotencyKey);
    const entry = this.state.messages.find((m) => m.id === id);
    if (entry) this.setMessageContent(id, withoutQueuedMark(entry.content));
  }

  removeMessage(id: string): void {
    this.setMessages((messages) => (messages.some((m) => m.id === id) ? messages.filter((m) => m.id !== id) : messages));
  }

  startPlaceholder(runId: string): void {
    this.setMessages((messages) => startPlaceholder(messages, runId, this.now(), this.activeModel()));
  }

  rollbackPlaceholder(runId: string): void {
    this.setMessages((messages) => rollbackPlaceholder(messages, runId));
  }

  /** A local notice (role "system"). */
  appendNotice(content: string): void {
    this.setMessages((messages) => [...messages, { id: noticeId(this.now()), role: "system", content }]);
  }

  replaceMessages(messages: ChatMessage[]): void {
    this.store.setState({ messages });
  }

  clearToolMessages(): void {
    this.resetStreamState();
    this.store.setState({ toolMessages: [], openTools: new Set() });
  }

  /** Opens or closes the card of a tool call (kept while the session's tool stream lives). */
  setToolOpen(toolCallId: string, open: boolean): void {
    const current = this.state.openTools;
    if (current.has(toolCallId) === open) return;
    const next = new Set(current);
    if (open) next.add(toolCallId);
    else next.delete(toolCallId);
    this.store.setState({ openTools: next });
  }

  clearStatuses(): void {
    for (const timer of [this.compactionTimer, this.fallbackTimer]) if (timer) clearTimeout(timer);
    this.compactionTimer = this.fallbackTimer = null;
    this.store.setState({ compaction: null, fallback: null });
  }

  /** Gives a message another text (an edit, a restore, a failed resend put back). */
  setMessageContent(id: string, content: string): void {
    this.setMessages((messages) => {
      const index = messages.findIndex((m) => m.id === id);
      if (index < 0 || messages[index].content === content) return messages;
      const next = messages.slice();
      next[index] = { ...messages[index], content };
      return next;
    });
  }

  /** Records a version in the session's edit store and gives the message that text. */
  applyEdit(messageId: string, content: string): void {
    const sessionKey = this.state.sessionKey;
    if (!sessionKey) return;
    this.store.setState({ edits: recordEdit(sessionKey, messageId, content, this.now()) });
    this.setMessageContent(messageId, content);
  }

  togglePin(messageId: string): void {
    const sessionKey = this.state.sessionKey;
    if (!sessionKey) return;
    this.store.setState({ pinned: togglePinnedMessage(sessionKey, this.state.pinned, messageId) });
  }

  /** True while any assistant message is still streaming. */
  isStreaming(): boolean {
    return isStreaming(this.state.messages);
  }
}

export const isStreaming = (messages: ChatMessage[]) => messages.some((m) => m.role === "assistant" && m.streaming === true);
