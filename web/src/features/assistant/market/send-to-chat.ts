// Example prompts of the stores: switch to the chat, then hand the text to the
// composer, which listens only while the chat tab is shown.

import { useCallback } from "react";
import { usePanel } from "../panel/panel-store";
import { emitAssistantEvent } from "../window-events";

export function useSendToChat(): (text: string) => void {
  const setActiveTab = usePanel((s) => s.setActiveTab);
  return useCallback(
    (text: string) => {
      setActiveTab("chat");
      // After the chat tab has rendered and its listeners are registered.
      setTimeout(() => emitAssistantEvent("openclaw:fill-input", { text }), 0);
    },
    [setActiveTab],
  );
}
