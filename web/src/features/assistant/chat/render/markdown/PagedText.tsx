// Plain text drawn a page at a time (a reply's thinking, a diagram's source): the first page,
// then another with each "显示更多".

import { useMemo, useState, type ReactNode } from "react";
import { TEXT_PAGE_CHARS, textPage } from "./render-bounds";
import { ShowMore } from "./ShowMore";

/** The part of a text drawn now, and the "显示更多" line under it while some is not. */
export function usePagedText(text: string): { shown: string; more: ReactNode } {
  const [pages, setPages] = useState(1);
  const page = useMemo(() => textPage(text, pages, TEXT_PAGE_CHARS), [text, pages]);
  const more = page.hiddenChars > 0 ? <ShowMore hidden={page.hiddenChars} unit="字符" onMore={() => setPages((n) => n + 1)} /> : null;
  return { shown: page.shown, more };
}
