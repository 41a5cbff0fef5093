// The session's pinned messages above the history, in list order, with copy and pin only.

import { useMemo } from "react";
import { useStyleSlot } from "../../host/host-context";
import { useChat } from "../state/chat-ops";
import { MessageBubble } from "./bubbles/MessageBubble";

export function PinnedMessages() {
  const slot = useStyleSlot();
  const messages = useChat((s) => s.messages);
  const pinned = useChat((s) => s.pinned);
  const edits = useChat((s) => s.edits);
  const shown = useMemo(() => messages.filter((m) => pinned.has(m.id)), [messages, pinned]);
  if (shown.length === 0) return null;
  return (
    <div className="flex max-h-[40%] shrink-0 flex-col border-b border-divider" data-testid="pinned-messages">
      <div className="min-h-0 overflow-y-auto py-1">
        {shown.map((message) => (
          <MessageBubble key={message.id} message={message} search="" pinned versionCount={edits[message.id]?.versions.length ?? 0} compact />
        ))}
      </div>
      <div className={slot("divider", "py-1 text-center text-[11px] text-default-400")} data-testid="pinned-divider">
        ↑ 固定消息 / 历史 ↓
      </div>
    </div>
  );
}
