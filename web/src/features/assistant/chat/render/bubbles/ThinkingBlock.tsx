// The reply's thinking as plain text (a page at a time) in a block that folds; its open state is kept per message in sessionStorage.

import { Brain, ChevronRight } from "lucide-react";
import { useState } from "react";
import { storageGet, storageSet } from "../../../../../lib/safe-storage";
import { useStyleSlot } from "../../../host/host-context";
import { usePagedText } from "../markdown/PagedText";

/** The thinking, a page at a time. */
function ThinkingText({ text }: { text: string }) {
  const { shown, more } = usePagedText(text);
  return (
    <div className="whitespace-pre-wrap break-words border-t border-divider px-2.5 py-2 text-default-600" data-testid="thinking-text">
      {shown}
      {more}
    </div>
  );
}

export function ThinkingBlock({ text, stateKey }: { text: string; stateKey: string }) {
  const slot = useStyleSlot();
  const [open, setOpen] = useState(() => storageGet("session", stateKey) === "1");
  const toggle = () => {
    const next = !open;
    setOpen(next);
    storageSet("session", stateKey, next ? "1" : "0");
  };
  return (
    <div className={slot("thinkingBlock", "mb-2 rounded-lg border border-divider bg-default-50 text-xs")} data-testid="thinking-block">
      <button type="button" className="flex w-full items-center gap-1.5 px-2.5 py-1.5 text-left text-default-600" aria-expanded={open} onClick={toggle}>
        <ChevronRight size={12} className={open ? "rotate-90 transition-transform" : "transition-transform"} />
        <Brain size={12} />
        <span className="font-medium">Thought process</span>
        <span className="ml-auto text-default-400">{open ? "收起" : "展开"}</span>
      </button>
      {open && <ThinkingText text={text} />}
    </div>
  );
}
