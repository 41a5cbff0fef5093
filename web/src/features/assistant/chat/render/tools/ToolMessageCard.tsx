// A tool message of the live stream as a tool card, and a row of consecutive cards.

import { memo } from "react";
import type { ToolMessage } from "../../model/types";
import { useChat, useChatController, useMessageActions } from "../../state/chat-ops";
import { ToolCard } from "./ToolCard";

export const ToolMessageCard = memo(function ToolMessageCard({ message }: { message: ToolMessage }) {
  const actions = useMessageActions();
  const controller = useChatController();
  // The chat keeps which cards are open, by call id: a card drawn again (its row re-made, the
  // list virtualised) opens as the user left it.
  const open = useChat((s) => s.openTools.has(message.toolCallId));
  const call = message.content.find((b) => b.type === "toolcall");
  const result = message.content.find((b) => b.type === "toolresult");
  const name = call?.name || result?.name || "tool";
  return (
    <ToolCard
      name={name}
      args={call?.type === "toolcall" ? call.arguments : undefined}
      result={result?.type === "toolresult" ? result.text : undefined}
      status={result ? "success" : message.cut ? "cut" : "running"}
      onSideResult={actions.openSideResult}
      open={open}
      onOpenChange={(next) => controller.setToolOpen(message.toolCallId, next)}
    />
  );
});

export function ToolRow({ messages }: { messages: ToolMessage[] }) {
  return (
    <div className="flex flex-wrap items-start gap-1.5 py-1.5 pl-13 pr-4" data-testid="tool-row">
      {messages.map((message) => (
        <ToolMessageCard key={message.toolCallId} message={message} />
      ))}
    </div>
  );
}
