// The selected session's messages: skeleton, empty state or no-result line;
// otherwise the visible list, plain below 50 items and virtualised from 50 on.

import { memo, useCallback, useLayoutEffect, useMemo, useRef } from "react";
import { Virtuoso } from "react-virtuoso";
import { usePanel } from "../../panel/panel-store";
import { displayRows, VIRTUALISE_FROM, visibleItems, type DisplayRow } from "../list/visible-list";
import type { ChatMessage, ToolMessage } from "../model/types";
import type { EditStore } from "../model/edit-store";
import { MessageBubble } from "./bubbles/MessageBubble";
import { useGateway } from "../../gateway/use-gateway-client";
import { historyView, type HistoryView } from "../model/history";
import { useChat, useChatController } from "../state/chat-ops";
import { ChatEmptyState, ChatSkeleton, HistoryFailure, HistoryLoadingLine } from "./ChatPlaceholders";
import { ToolRow } from "./tools/ToolMessageCard";
import { useStickToEnd } from "./use-stick-to-end";

/** The view counts as at the bottom within this distance of it. */
export const BOTTOM_THRESHOLD_PX = 120;
/** Rendered beyond the visible area, above and below. */
export const OVERSCAN_PX = 600;

interface RowContext {
  search: string;
  pinned: ReadonlySet<string>;
  edits: EditStore;
}

const Row = memo(function Row({ row, context }: { row: DisplayRow; context: RowContext }) {
  if (row.kind === "tools") return <ToolRow messages={row.items.map((item) => item.message as ToolMessage)} />;
  const message = row.item.message as ChatMessage;
  return (
    <MessageBubble
      message={message}
      duplicates={row.item.duplicates}
      search={context.search}
      pinned={context.pinned.has(message.id)}
      versionCount={context.edits[message.id]?.versions.length ?? 0}
    />
  );
});

/**
 * From 50 items. Virtuoso follows new items while at the bottom; a row that grows after it
 * was drawn (code highlighted, a diagram drawn, a tool card opened) is followed here, so the
 * list opens and stays at its very end until the user scrolls up (see use-stick-to-end).
 */
function VirtualList({ rows, context }: { rows: DisplayRow[]; context: RowContext }) {
  const scroller = useRef<HTMLElement | null>(null);
  const content = useRef<HTMLElement | null>(null);
  const setScroller = useCallback((el: HTMLElement | Window | null) => {
    scroller.current = el instanceof HTMLElement ? el : null;
    content.current = scroller.current?.querySelector<HTMLElement>('[data-testid="virtuoso-item-list"]') ?? null;
  }, []);
  useStickToEnd(scroller, content, BOTTOM_THRESHOLD_PX);
  return (
    <Virtuoso
      className="min-h-0 flex-1"
      scrollerRef={setScroller}
      data={rows}
      context={context}
      computeItemKey={(_index, row) => row.key}
      itemContent={(_index, row, ctx) => <Row row={row} context={ctx} />}
      followOutput={(atBottom) => (atBottom ? "auto" : false)}
      atBottomThreshold={BOTTOM_THRESHOLD_PX}
      increaseViewportBy={OVERSCAN_PX}
      initialTopMostItemIndex={{ index: "LAST", align: "end" }}
      data-testid="message-list-virtual"
    />
  );
}

/**
 * Below 50 items: after every change the view scrolls to its end on the second frame,
 * at once when it was empty or grew by 5 or more items, else smoothly; and at once when
 * a history load ends or the count changes.
 */
function PlainList({ rows, itemCount, loading, context }: { rows: DisplayRow[]; itemCount: number; loading: boolean; context: RowContext }) {
  const scroller = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const lastCount = useRef(0);
  const wasLoading = useRef(loading);
  // Code, diagrams and markdown load after the list has scrolled: while the view is at its
  // end, it stays there as their content grows.
  const atBottom = useStickToEnd(scroller, content, BOTTOM_THRESHOLD_PX);

  useLayoutEffect(() => {
    if (itemCount < 1 || itemCount >= VIRTUALISE_FROM) return;
    const previous = lastCount.current;
    const loadEnded = wasLoading.current && !loading;
    wasLoading.current = loading;
    const instant = previous === 0 || itemCount - previous >= 5 || (!loading && (loadEnded || itemCount !== previous));
    lastCount.current = itemCount;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        const el = scroller.current;
        if (!el) return;
        atBottom.current = true;
        el.scrollTo({ top: el.scrollHeight, behavior: instant ? "instant" : "smooth" });
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [rows, itemCount, loading, atBottom]);

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto py-2" data-testid="message-list-plain">
      <div ref={content}>
        {rows.map((row) => (
          <Row key={row.key} row={row} context={context} />
        ))}
      </div>
    </div>
  );
}

/** The history's state as the view shows it, and how to load it again. */
function useHistoryView(): { view: HistoryView; error: string; reload(): void } {
  const client = useGateway();
  const controller = useChatController();
  const status = useChat((s) => s.history);
  const sessionKey = useChat((s) => s.sessionKey);
  const reach = client.halted ? "halted" : client.status === "open" ? "open" : "waiting";
  return {
    view: historyView(status, reach),
    error: status.phase === "failed" ? status.error : "",
    reload: () => {
      if (sessionKey) void controller.loadHistory(client, sessionKey);
    },
  };
}

export function MessageView() {
  const messages = useChat((s) => s.messages);
  const toolMessages = useChat((s) => s.toolMessages);
  const loading = useChat((s) => s.loading);
  const history = useHistoryView();
  const pinned = useChat((s) => s.pinned);
  const edits = useChat((s) => s.edits);
  const showToolCalls = usePanel((s) => s.showToolCalls);
  const searchOpen = usePanel((s) => s.searchOpen);
  const searchText = usePanel((s) => s.searchTerm);
  const search = searchOpen ? searchText.trim() : "";

  const items = useMemo(
    () => visibleItems({ messages, toolMessages, showToolCalls, searchOpen, searchText }),
    [messages, toolMessages, showToolCalls, searchOpen, searchText],
  );
  const rows = useMemo(() => displayRows(items), [items]);
  const context = useMemo<RowContext>(() => ({ search, pinned, edits }), [search, pinned, edits]);

  let body;
  let above = null;
  const nothingListed = items.length === 0 && messages.length === 0 && toolMessages.length === 0;
  if (nothingListed) {
    // Nothing to show: the empty state only when the history answered empty.
    if (history.view === "empty" || history.view === "loaded") body = <ChatEmptyState />;
    else if (history.view === "failed") body = <HistoryFailure error={history.error} onRetry={history.reload} />;
    else if (history.view === "offline") body = <HistoryFailure error={null} />;
    else body = <ChatSkeleton />;
  } else if (items.length === 0) {
    body = search ? (
      <div className="flex flex-1 items-center justify-center p-6 text-sm text-default-500" data-testid="search-no-result">
        {`搜索 "${searchText}" 无结果`}
      </div>
    ) : (
      <ChatEmptyState />
    );
  } else if (items.length >= VIRTUALISE_FROM) {
    body = <VirtualList rows={rows} context={context} />;
  } else {
    body = <PlainList rows={rows} itemCount={items.length} loading={loading} context={context} />;
  }
  // Messages shown before (or without) their history: say that more may be there.
  if (!nothingListed) {
    if (history.view === "loading") above = <HistoryLoadingLine />;
    else if (history.view === "failed") above = <HistoryFailure error={history.error} onRetry={history.reload} inline />;
    else if (history.view === "offline") above = <HistoryFailure error={null} inline />;
  }
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="chat-message-view">
      {above}
      {body}
    </div>
  );
}
