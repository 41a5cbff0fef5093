// A fenced code block with a language: highlighted once the highlighter is
// loaded (plain until then, and for good when it fails), with its language and
// a copy button on hover.

import { useEffect, useState } from "react";
import type { ThemedToken } from "shiki/core";
import { useStyleSlot } from "../../../host/host-context";
import { useCopyFeedback } from "../use-copy-feedback";
import { highlightLines, loadHighlighter } from "./highlighter";

export function CodeBlock({ code, language }: { code: string; language: string }) {
  const slot = useStyleSlot();
  const [lines, setLines] = useState<ThemedToken[][] | null>(null);
  const { copied, copy } = useCopyFeedback();

  useEffect(() => {
    let live = true;
    loadHighlighter().then(
      (highlighter) => {
        if (!live) return;
        try {
          setLines(highlightLines(highlighter, code, language));
        } catch {
          setLines(null);
        }
      },
      () => live && setLines(null),
    );
    return () => {
      live = false;
    };
  }, [code, language]);

  return (
    <div className={slot("mdCodeBlock", "group/code relative my-2 overflow-hidden rounded-lg bg-[#1e1e1e] text-[13px] text-[#d4d4d4]")} data-testid="code-block" data-language={language}>
      <div className="pointer-events-none absolute right-2 top-1.5 flex items-center gap-2 opacity-0 transition-opacity group-hover/code:pointer-events-auto group-hover/code:opacity-100 group-focus-within/code:pointer-events-auto group-focus-within/code:opacity-100">
        <span className="text-[11px] text-[#9d9d9d]">{language || "text"}</span>
        <button
          type="button"
          className={slot("mdCodeCopyButton", "rounded bg-white/10 px-1.5 py-0.5 text-[11px] text-white hover:bg-white/20")}
          onClick={() => copy(code)}
        >
          {copied ? "已复制" : "复制"}
        </button>
      </div>
      <pre className="overflow-x-auto p-3 leading-relaxed" data-highlighted={lines ? "true" : "false"}>
        <code>
          {lines
            ? lines.map((line, i) => (
                <span key={i} className="block min-h-[1lh]">
                  {line.map((token, j) => (
                    <span key={j} style={{ color: token.color }}>
                      {token.content}
                    </span>
                  ))}
                </span>
              ))
            : code}
        </code>
      </pre>
    </div>
  );
}
