// One chat message by its role: an error, a notice, a reply (or the waiting
// pill while it has nothing yet), or the user's own message. Memoised on its
// properties, so that a streaming reply re-renders only its own bubble. A text of
// any length is drawn a page at a time.

import { AlertTriangle, Bot, Info, User } from "lucide-react";
import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import { useLongPress } from "../../../../../lib/hooks/use-long-press";
import { useStyleSlot } from "../../../host/host-context";
import type { ChatMessage } from "../../model/types";
import { useMessageActions } from "../../state/chat-ops";
import { LongText } from "../../../gateway-text/GatewayText";
import { Markdown } from "../markdown/Markdown";
import { usePagedText } from "../markdown/PagedText";
import { noteBubbleRender } from "../render-probe";
import { bodyText, thinkingStateKey, thinkingText } from "../reply-text";
import { ActionRow, LONG_PRESS_SHOW_MS } from "./ActionRow";
import { EditBox } from "./EditBox";
import { ThinkingBlock } from "./ThinkingBlock";

export interface MessageBubbleProps {
  message: ChatMessage;
  /** Identical consecutive messages folded into this one. */
  duplicates?: number;
  /** The open search's text ("" when none). */
  search: string;
  pinned: boolean;
  versionCount: number;
  /** In the pinned area: copy and pin only. */
  compact?: boolean;
}

/** The mark of a reply cut off by a lost connection to the gateway. */
export const CUT_TEXT = "连接中断，回复不完整";

const Caret = () => <span className="ml-0.5 inline-block h-4 w-1.5 animate-pulse bg-current align-middle opacity-60" data-testid="caret" />;

/** Shows the action row for 5 seconds after a long press (or the context-menu gesture). */
function usePressedActions() {
  const [forced, setForced] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const { bind } = useLongPress<HTMLDivElement>({
    onLongPress: () => {
      setForced(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setForced(false), LONG_PRESS_SHOW_MS);
    },
  });
  return { forced, bind };
}

function Avatar({ slotName, fallback, children }: { slotName: "assistantAvatar" | "userAvatar" | "systemAvatar"; fallback: string; children: ReactNode }) {
  const slot = useStyleSlot();
  return (
    <span className={slot(slotName, `flex h-7 w-7 shrink-0 items-center justify-center rounded-full ${fallback}`)} data-testid="avatar">
      {children}
    </span>
  );
}

function FoldBadge({ count, title }: { count?: number; title: string }) {
  if (!count || count <= 1) return null;
  return (
    <span className="rounded-full bg-default-200 px-1.5 text-[10px] text-default-600" title={title.replace("<n>", String(count))} data-testid="fold-badge">
      ×{count}
    </span>
  );
}

/** The user's text as drawn (a page of it), its first occurrence of the search marked. */
function UserText({ text, search }: { text: string; search: string }) {
  // Only the first occurrence is marked in a user's own message.
  const needle = search.trim().toLowerCase();
  const at = needle ? text.toLowerCase().indexOf(needle) : -1;
  if (at < 0) return <>{text}</>;
  return (
    <>
      {text.slice(0, at)}
      <mark className="rounded bg-warning-200 px-0.5 text-inherit">{text.slice(at, at + needle.length)}</mark>
      {text.slice(at + needle.length)}
    </>
  );
}

function UserBubble({ message, duplicates, search, pinned, versionCount, compact }: MessageBubbleProps) {
  const slot = useStyleSlot();
  const actions = useMessageActions();
  const [editing, setEditing] = useState(false);
  const { forced, bind } = usePressedActions();
  const page = usePagedText(message.content);
  return (
    <div className="group/msg flex justify-end gap-2 px-4 py-1.5" data-testid="message-user" data-message-id={message.id} {...bind}>
      <div className="flex max-w-[92%] flex-col items-end gap-1 lg:max-w-[80%]">
        {editing ? (
          <EditBox
            initial={message.content}
            onCancel={() => setEditing(false)}
            onSave={(text, resend) => {
              setEditing(false);
              void actions.saveEdit(message, text, resend);
            }}
          />
        ) : (
          <div
            className={slot("messageBubbleUser", "whitespace-pre-wrap break-words rounded-2xl rounded-tr-sm bg-primary px-3.5 py-2 text-sm text-primary-foreground")}
            data-testid="bubble"
          >
            <UserText text={page.shown} search={search} />
            {message.streaming && <Caret />}
          </div>
        )}
        {!editing && page.more}
        <div className="flex items-center gap-1">
          {!editing && <ActionRow message={message} pinned={pinned} versionCount={versionCount} forced={forced} compact={compact} onEdit={() => setEditing(true)} />}
          <FoldBadge count={duplicates} title="相同消息连续出现 <n> 次,已折叠显示" />
        </div>
      </div>
      <Avatar slotName="userAvatar" fallback="bg-primary-100 text-primary-700">
        <User size={15} />
      </Avatar>
    </div>
  );
}

function PendingPill() {
  const slot = useStyleSlot();
  return (
    <div className="flex gap-2 px-4 py-1.5" data-testid="pending-pill">
      <Avatar slotName="assistantAvatar" fallback="bg-linear-to-br from-sky-500 to-indigo-600 text-white">
        <Bot size={15} />
      </Avatar>
      <div className={slot("pendingPill", "flex items-center gap-1 rounded-full bg-default-100 px-3 py-2")} role="status" aria-label="thinking">
        {[0, 150, 300].map((delay) => (
          <span key={delay} className="h-1.5 w-1.5 animate-pulse rounded-full bg-default-400" style={{ animationDelay: `${delay}ms` }} />
        ))}
      </div>
    </div>
  );
}

function ReplyBubble({ message, duplicates, search, pinned, versionCount, compact }: MessageBubbleProps) {
  const { forced, bind } = usePressedActions();
  const thinking = thinkingText(message);
  const body = bodyText(message.content);
  return (
    <div className="group/msg flex gap-2 px-4 py-1.5" data-testid="message-assistant" data-message-id={message.id} {...bind}>
      <Avatar slotName="assistantAvatar" fallback="bg-linear-to-br from-sky-500 to-indigo-600 text-white">
        <Bot size={15} />
      </Avatar>
      <div className="min-w-0 flex-1">
        <div className="mb-0.5 flex items-center gap-2 text-xs text-default-500">
          <span className="font-medium text-default-700">Assistant</span>
          {message.streaming && <span className="text-primary">正在生成…</span>}
          <FoldBadge count={duplicates} title="相同回复连续出现 <n> 次,已折叠显示" />
        </div>
        {thinking && <ThinkingBlock text={thinking} stateKey={thinkingStateKey(message)} />}
        {body && <Markdown text={body} search={search} streaming={!!message.streaming} />}
        {message.streaming && <Caret />}
        {message.aborted && <span className="mt-1 inline-block rounded bg-warning-100 px-1.5 py-0.5 text-[11px] text-warning-700">已中止</span>}
        {message.cut && (
          <span className="mt-1 inline-block rounded bg-danger-50 px-1.5 py-0.5 text-[11px] text-danger-700" data-testid="reply-cut">
            {CUT_TEXT}
          </span>
        )}
        <ActionRow message={message} pinned={pinned} versionCount={versionCount} forced={forced} compact={compact} />
      </div>
    </div>
  );
}

function SystemBubble({ message, search }: MessageBubbleProps) {
  const slot = useStyleSlot();
  return (
    <div className="flex gap-2 px-4 py-1.5" data-testid="message-system" data-message-id={message.id}>
      <Avatar slotName="systemAvatar" fallback="bg-default-200 text-default-600">
        <Info size={15} />
      </Avatar>
      <div className={slot("messageBubbleSystem", "min-w-0 max-w-[92%] rounded-xl bg-default-100 px-3 py-1.5 text-default-700")} data-testid="bubble">
        <Markdown text={message.content} search={search} />
      </div>
    </div>
  );
}

function ErrorBubble({ message }: MessageBubbleProps) {
  return (
    <div className="flex gap-2 px-4 py-1.5" data-testid="message-error" data-message-id={message.id} role="alert">
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-danger-100 text-danger">
        <AlertTriangle size={15} />
      </span>
      <div className="min-w-0 max-w-[92%] rounded-xl border border-danger-200 bg-danger-50 px-3 py-1.5 text-sm text-danger-700">
        <LongText text={message.content} as="div" className="whitespace-pre-wrap break-words" />
      </div>
    </div>
  );
}

export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  const { message } = props;
  noteBubbleRender(message.id);
  if (message.role === "error") return <ErrorBubble {...props} />;
  if (message.role === "system") return <SystemBubble {...props} />;
  if (message.role === "user") return <UserBubble {...props} />;
  if (message.streaming && !message.content && !(message.contentBlocks && message.contentBlocks.length > 0)) return <PendingPill />;
  return <ReplyBubble {...props} />;
});
