// A fenced code block with a language: its first page highlighted once the highlighter is
// loaded (plain until then, and for good when it fails), the lines after it drawn plainly a
// page at a time, with its language and a copy button (the whole code) on hover.

import { useEffect, useMemo, useState } from "react";
import type { ThemedToken } from "shiki/core";
import { useStyleSlot } from "../../../host/host-context";
import { useCopyFeedback } from "../use-copy-feedback";
import { highlightInTurn } from "./highlighter";
import { CODE_PAGE_CHARS, CODE_PAGE_LINES, textPage } from "./render-bounds";
import { ShowMore } from "./ShowMore";

interface Highlighted {
  code: string;
  language: string;
  lines: ThemedToken[][];
}

export function CodeBlock({ code, language }: { code: string; language: string }) {
  const slot = useStyleSlot();
  const [pages, setPages] = useState(1);
  // Only the first page is highlighted; while a streaming block grows past it, it stays as it is.
  const firstPage = useMemo(() => textPage(code, 1, CODE_PAGE_CHARS, CODE_PAGE_LINES).shown, [code]);
  const page = useMemo(() => textPage(code, pages, CODE_PAGE_CHARS, CODE_PAGE_LINES), [code, pages]);
  const [highlighted, setHighlighted] = useState<Highlighted | null>(null);
  const { copied, copy } = useCopyFeedback();

  useEffect(() => {
    let live = true;
    highlightInTurn(firstPage, language, () => live).then(
      (lines) => {
        if (live && lines) setHighlighted({ code: firstPage, language, lines });
      },
      () => live && setHighlighted(null),
    );
    return () => {
      live = false;
    };
  }, [firstPage, language]);

  // Highlighted lines stay while the code only grew after them (a streaming block), until its new highlighting comes.
  const usable = highlighted && highlighted.language === language && firstPage.startsWith(highlighted.code) ? highlighted : null;
  const lines = usable?.lines ?? null;
  // What the page draws after the highlighted lines, plainly.
  const rest = usable ? page.shown.slice(usable.code.length).replace(/^\n/, "") : "";
  const state = !usable ? "false" : usable.code === firstPage ? "true" : "partly";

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
      <pre className="overflow-x-auto p-3 leading-relaxed" data-highlighted={state}>
        <code>
          {lines ? (
            <>
              {lines.map((line, i) => (
                <span key={i} className="block min-h-[1lh]">
                  {line.map((token, j) => (
                    <span key={j} style={{ color: token.color }}>
                      {token.content}
                    </span>
                  ))}
                </span>
              ))}
              {rest}
            </>
          ) : (
            page.shown
          )}
        </code>
      </pre>
      {page.hiddenLines > 0 && <ShowMore hidden={page.hiddenLines} unit="行" onMore={() => setPages((n) => n + 1)} className="mt-0 px-3 pb-2 text-[#9d9d9d]" />}
    </div>
  );
}
