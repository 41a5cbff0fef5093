// What the message view shows without messages: the loading skeleton, the history's failure
// and the empty state; and the history's line above messages shown without it.

import { Button, Spinner } from "@heroui/react";
import { AlertTriangle, Bot, RotateCw } from "lucide-react";
import { NOTICE_CHARS, shortText } from "../../gateway-text/text-bounds";
import { useStyleSlot } from "../../host/host-context";
import { usePanel } from "../../panel/panel-store";
import { emitAssistantEvent } from "../../window-events";

const SKELETON: Array<{ side: "left" | "right"; bars: number[] }> = [
  { side: "left", bars: [200, 280, 160] },
  { side: "right", bars: [120, 200] },
  { side: "left", bars: [260, 320, 180, 140] },
];

export function ChatSkeleton() {
  return (
    <div className="flex flex-1 flex-col gap-4 overflow-hidden p-4" data-testid="chat-skeleton" aria-busy="true">
      {SKELETON.map(({ side, bars }, i) => (
        <div key={i} className={`flex flex-col gap-2 ${side === "right" ? "items-end" : "items-start"}`}>
          {bars.map((width, j) => (
            <div key={j} className="h-3 max-w-full animate-pulse rounded bg-default-200" style={{ width }} />
          ))}
        </div>
      ))}
    </div>
  );
}

export const SUGGESTIONS = ["What can you do?", "Summarize my recent sessions", "Help me configure a channel", "Check system health"];

export function ChatEmptyState() {
  const slot = useStyleSlot();
  const title = usePanel((s) => s.activeConversation?.title);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 overflow-auto p-6 text-center" data-testid="chat-empty-state">
      <span className={slot("brandIcon", "flex h-14 w-14 items-center justify-center rounded-2xl bg-linear-to-br from-sky-500 to-indigo-600 text-white shadow-md")}>
        <Bot size={28} />
      </span>
      <div className={`max-w-full truncate text-base font-medium ${slot("textPrimary", "text-foreground")}`}>{title?.trim() ? shortText(title) : "Assistant"}</div>
      <span className="rounded-full bg-success-100 px-2.5 py-0.5 text-xs text-success-700">Ready to chat</span>
      <div className={`text-sm ${slot("textMuted", "text-default-500")}`}>
        Type a message below · <kbd className="rounded border border-divider bg-default-100 px-1 font-mono text-xs">/</kbd> for commands
      </div>
      <div className="mt-2 grid w-full max-w-md grid-cols-1 gap-2 sm:grid-cols-2">
        {SUGGESTIONS.map((text) => (
          <button
            key={text}
            type="button"
            className="rounded-xl border border-divider bg-content1 px-3 py-2 text-left text-sm hover:bg-default-100 focus-visible:outline-2 focus-visible:outline-primary"
            onClick={() => emitAssistantEvent("openclaw:fill-input", { text })}
          >
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}

export const HISTORY_FAILED = "历史记录加载失败";
export const HISTORY_OFFLINE = "历史记录未加载：与网关的连接已中断";
export const HISTORY_LOADING = "正在加载历史记录…";
export const RELOAD_HISTORY = "重新加载";

/**
 * The history did not come: why, and (after a failed load) a way to load it again. Offline the
 * way back is the connection banner's action above. `inline`: a line above messages still shown.
 */
export function HistoryFailure({ error, onRetry, inline = false }: { error: string | null; onRetry?: () => void; inline?: boolean }) {
  const text = error === null ? HISTORY_OFFLINE : `${HISTORY_FAILED}${error ? `：${shortText(error, NOTICE_CHARS)}` : ""}`;
  return (
    <div
      role="alert"
      data-testid="history-failure"
      className={
        inline
          ? "mx-3 mt-2 flex flex-wrap items-center gap-2 rounded-lg bg-danger-50 px-3 py-1.5 text-sm text-danger-700"
          : "flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center text-sm text-danger-700"
      }
    >
      <span className="flex items-center gap-2">
        <AlertTriangle size={inline ? 14 : 20} aria-hidden className="shrink-0" />
        <span className="min-w-0 wrap-anywhere" data-testid="history-failure-text">{text}</span>
      </span>
      {onRetry && (
        <Button size="sm" variant="flat" color="danger" startContent={<RotateCw size={14} aria-hidden />} onPress={onRetry} data-testid="history-retry">
          {RELOAD_HISTORY}
        </Button>
      )}
    </div>
  );
}

/** Above messages shown before their session's history has come (waiting messages, say). */
export function HistoryLoadingLine() {
  return (
    <div role="status" className="mx-3 mt-2 flex items-center gap-2 text-xs text-default-600" data-testid="history-loading">
      <Spinner size="sm" aria-hidden />
      {HISTORY_LOADING}
    </div>
  );
}
