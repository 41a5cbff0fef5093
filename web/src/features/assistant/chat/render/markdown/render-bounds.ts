// What one rendered message may cost. A reply of any size is drawn a page at a time: the
// markdown renderer parses pieces of bounded size, lines nested deeper than a person reads are
// shown as text, long tables, code and diagrams are drawn in part, and the rest of a message
// waits for "显示更多".

/** Up to this length a message's markdown is parsed whole, exactly as written. */
export const WHOLE_TEXT_MAX = 8_000;
/** Longer messages are parsed in pieces of at most about this many characters, cut between blocks where it can… */
export const PIECE_MAX_CHARS = 4_000;
/** …and between blocks only once a piece holds this many. */
export const PIECE_MIN_CHARS = 1_500;
/** Characters of a message drawn per page (the first page, then each "显示更多"). */
export const PAGE_CHARS = 16_000;
/** Table rows drawn per page of a message. */
export const PAGE_TABLE_ROWS = 200;
/** A longer table goes on as another table of the same header. */
export const TABLE_PIECE_ROWS = 100;
/** Lists and block quotes nested deeper than this are shown as text. */
export const MAX_NESTING = 8;
/** Lines and characters of a code block drawn per page; the first page is highlighted, the rest drawn plainly. */
export const CODE_PAGE_LINES = 200;
export const CODE_PAGE_CHARS = 12_000;
/** A diagram larger than this shows its source; it is drawn on demand. */
export const DIAGRAM_MAX_LINES = 300;
export const DIAGRAM_MAX_CHARS = 20_000;
/** Characters of plain text (thinking, a diagram's source) drawn per page. */
export const TEXT_PAGE_CHARS = 16_000;

export interface TextPage {
  /** The part drawn: whole lines where a line ends within the page. */
  shown: string;
  /** Characters after it. */
  hiddenChars: number;
  /** Lines after it (a line cut in its middle counts). */
  hiddenLines: number;
}

const countLines = (text: string, from: number) => {
  if (from >= text.length) return 0;
  let lines = 1;
  for (let at = text.indexOf("\n", from); at >= 0; at = text.indexOf("\n", at + 1)) lines += 1;
  return lines;
};

/**
 * The first `pages` pages of a text of at most `pageChars` characters and `pageLines` lines
 * each: cut after the last whole line that fits, or inside a line that no page could hold whole
 * (longer than a page, or the first line longer than the pages), so that every page shows more.
 */
export function textPage(text: string, pages: number, pageChars: number, pageLines = Infinity): TextPage {
  const maxChars = pageChars * pages;
  const maxLines = pageLines * pages;
  let end = 0;
  let lines = 0;
  while (end < text.length && lines < maxLines) {
    const newline = text.indexOf("\n", end);
    const lineEnd = newline < 0 ? text.length : newline;
    if (lineEnd > maxChars) {
      // Cut inside it, never between the halves of a pair; a line a page could hold waits for the next page.
      if (lines === 0 || lineEnd - end > pageChars) end = cutAt(text, maxChars);
      break;
    }
    end = newline < 0 ? text.length : newline + 1;
    lines += 1;
  }
  const shown = text.slice(0, end).replace(/\n$/, "");
  return { shown, hiddenChars: text.length - end, hiddenLines: countLines(text, end) };
}

/** A cut at `at` or just before it, so that a surrogate pair stays whole. */
export function cutAt(text: string, at: number): number {
  if (at <= 0 || at >= text.length) return Math.max(0, Math.min(at, text.length));
  const code = text.charCodeAt(at - 1);
  return code >= 0xd800 && code <= 0xdbff ? at - 1 : at;
}

/** Whether a diagram is too large to draw without being asked. */
export function diagramTooLarge(source: string): boolean {
  return source.length > DIAGRAM_MAX_CHARS || countLines(source, 0) > DIAGRAM_MAX_LINES;
}

/** Its number of lines. */
export const lineCount = (text: string) => countLines(text, 0);
