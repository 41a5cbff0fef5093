// The actions under a message: copy, regenerate, edit, edit history, feedback and pin.
// Shown on hover or keyboard focus, and for 5 seconds after a long press.

import { Copy, History, Pencil, Pin, PinOff, RefreshCw, ThumbsDown, ThumbsUp } from "lucide-react";
import type { ReactNode } from "react";
import type { ChatMessage } from "../../model/types";
import { useMessageActions } from "../../state/chat-ops";
import { useCopyFeedback } from "../use-copy-feedback";

export const LONG_PRESS_SHOW_MS = 5_000;

export interface ActionRowProps {
  message: ChatMessage;
  pinned: boolean;
  /** Local edit versions of the message. */
  versionCount: number;
  /** Shown after a long press. */
  forced: boolean;
  /** Only copy and pin (the pinned area). */
  compact?: boolean;
  onEdit?: () => void;
}

function ActionButton({ label, title, onClick, children, testId }: { label: string; title?: string; onClick(): void; children: ReactNode; testId: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      className="flex h-6 min-w-6 items-center justify-center gap-0.5 rounded-md px-1 text-default-500 hover:bg-default-200 hover:text-foreground focus-visible:outline-2 focus-visible:outline-primary"
      onClick={onClick}
      data-testid={testId}
    >
      {children}
    </button>
  );
}

export function ActionRow({ message, pinned, versionCount, forced, compact = false, onEdit }: ActionRowProps) {
  const actions = useMessageActions();
  const { copied, copy } = useCopyFeedback();
  if (message.streaming || !message.content) return null;
  const isUser = message.role === "user";
  const isReply = !isUser;
  const visibility = forced ? "opacity-100" : "opacity-0 group-hover/msg:opacity-100 focus-within:opacity-100";
  return (
    <div className={`flex flex-wrap items-center gap-0.5 transition-opacity ${visibility}`} data-testid="action-row">
      <ActionButton label={copied ? "已复制" : "复制"} onClick={() => copy(message.content)} testId="action-copy">
        <Copy size={13} />
      </ActionButton>
      {!compact && isReply && (
        <ActionButton label="重新生成" onClick={() => void actions.regenerate(message)} testId="action-regenerate">
          <RefreshCw size={13} />
        </ActionButton>
      )}
      {!compact && isUser && onEdit && (
        <ActionButton label="编辑后重发" onClick={onEdit} testId="action-edit">
          <Pencil size={13} />
        </ActionButton>
      )}
      {!compact && versionCount > 0 && (
        <ActionButton label={`查看历史版本(${versionCount} 条)`} onClick={() => actions.openHistory(message.id)} testId="action-history">
          <History size={13} />
          {versionCount > 1 && <span className="text-[10px]">×{versionCount}</span>}
        </ActionButton>
      )}
      {!compact && isReply && message.runId && (
        <>
          <ActionButton label="有帮助" onClick={() => void actions.rateUp(message.runId as string)} testId="action-up">
            <ThumbsUp size={13} />
          </ActionButton>
          <ActionButton label="不好" onClick={() => actions.openFeedback(message.runId as string)} testId="action-down">
            <ThumbsDown size={13} />
          </ActionButton>
        </>
      )}
      <ActionButton label={pinned ? "pinned" : "pin"} title={pinned ? "取消固定" : "固定消息"} onClick={() => actions.togglePin(message.id)} testId="action-pin">
        {pinned ? <PinOff size={13} /> : <Pin size={13} />}
      </ActionButton>
    </div>
  );
}
