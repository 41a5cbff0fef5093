// Texts, JSON values and lists from the gateway as the page draws them: a page at a time, with
// "显示更多" for the next (text-bounds.ts holds the sizes).

import { useMemo, useState, type ReactNode } from "react";
import { usePagedText } from "../chat/render/markdown/PagedText";
import { textPage } from "../chat/render/markdown/render-bounds";
import { ShowMore } from "../chat/render/markdown/ShowMore";
import { jsonText, PAGE_ITEMS, TEXT_PAGE_CHARS, tooLongToEditText } from "./text-bounds";

interface BlockProps {
  className?: string;
  testId?: string;
  /** The element the text is drawn in ("pre" by default). */
  as?: "pre" | "div" | "p";
}

/** A text of any length, a page at a time. */
export function LongText({ text, className, testId, as: Element = "pre" }: BlockProps & { text: string }) {
  const { shown, more } = usePagedText(text);
  return (
    <>
      <Element className={className} data-testid={testId}>
        {shown}
      </Element>
      {more}
    </>
  );
}

/** A JSON value with two-space indentation, written out a page at a time. */
export function LongJson({ value, className, testId, as: Element = "pre" }: BlockProps & { value: unknown }) {
  const [pages, setPages] = useState(1);
  const shown = useMemo(() => {
    const written = jsonText(value, pages * TEXT_PAGE_CHARS);
    // A page ends after a whole line where one ends within it.
    return written.complete ? { text: written.text, more: false } : { text: textPage(written.text, pages, TEXT_PAGE_CHARS).shown, more: true };
  }, [value, pages]);
  return (
    <>
      <Element className={className} data-testid={testId}>
        {shown.text}
      </Element>
      {shown.more && <ShowMore unit="字符" onMore={() => setPages((n) => n + 1)} />}
    </>
  );
}

/** The first pages of a list, and the "显示更多" line under them while some are not drawn. */
export function usePagedList<T>(items: readonly T[], pageItems = PAGE_ITEMS): { shown: readonly T[]; more: ReactNode } {
  const [pages, setPages] = useState(1);
  const count = pages * pageItems;
  const shown = useMemo(() => (items.length > count ? items.slice(0, count) : items), [items, count]);
  const more = items.length > count ? <ShowMore hidden={items.length - count} unit="项" onMore={() => setPages((n) => n + 1)} /> : null;
  return { shown, more };
}

/** A value too long for a text field (over EDIT_CHARS): said so, and shown a page at a time instead. */
export function TooLongToEdit({ value, label, testId }: { value: string; label?: string; testId?: string }) {
  return (
    <div className="flex flex-col gap-1" data-testid={testId ?? "too-long-to-edit"}>
      {label && <span className="text-sm text-foreground">{label}</span>}
      <p className="text-xs text-warning-700">{tooLongToEditText(value.length)}</p>
      <LongText text={value} className="max-h-40 overflow-auto whitespace-pre-wrap break-words rounded bg-default-100 p-2 text-xs text-default-700" />
    </div>
  );
}
