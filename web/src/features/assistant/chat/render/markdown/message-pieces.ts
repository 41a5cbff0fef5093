// A message's markdown as the pieces it is drawn in. A short message is one piece, parsed
// whole. A long one is cut between its top-level blocks into pieces of bounded size, each
// parsed on its own: a top-level fenced code block is a piece of its own (drawn without
// parsing), a long table goes on in further tables of the same header, and only the pieces of
// the pages asked for are made. Lines nested deeper than MAX_NESTING are never parsed: they
// are shown as text. While a reply streams, only its last two pieces are made again.

import { CODE_PAGE_CHARS, cutAt, MAX_NESTING, PAGE_CHARS, PAGE_TABLE_ROWS, PIECE_MAX_CHARS, PIECE_MIN_CHARS, TABLE_PIECE_ROWS, WHOLE_TEXT_MAX } from "./render-bounds";

export type Piece =
  /** Markdown, parsed on its own; a piece in the middle of a long table or fence starts with what it carries on. */
  | { kind: "markdown"; start: number; end: number; text: string; tableRows: number; carried?: Carried }
  /** A fenced code block at the top level: its language word as written ("" without one) and its code. */
  | { kind: "code"; start: number; end: number; language: string; code: string }
  /** Lines nested too deep to draw as markdown, shown as text. */
  | { kind: "plain"; start: number; end: number; text: string };

export interface MessagePieces {
  /** The text the pieces were made of. */
  text: string;
  pages: number;
  pieces: Piece[];
  /** Where the drawn pieces end; the characters after it wait for another page. */
  shownEnd: number;
  hiddenChars: number;
}

interface Line {
  start: number;
  /** Before its line break. */
  end: number;
  /** Where the next line starts (the end of the text after the last). */
  next: number;
  text: string;
}

const BLANK = /^[ \t\r]*$/;
const LIST_ITEM = /^ {0,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|\r?$)/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t\r]*$/;
const TABLE_DELIMITER = /^ {0,3}\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t\r]*$/;
const FENCE = /^([ \t]*)(`{3,}|~{3,})(.*)$/;
const CONTAINER_MARKER = /^ {0,3}(?:>[ \t]?|(?:[-+*]|\d{1,9}[.)])(?:[ \t]+|\r?$))/;

/** Leading white space in columns (a tab to the next multiple of four). */
function indentOf(line: string): { columns: number; chars: number } {
  let columns = 0;
  let chars = 0;
  for (; chars < line.length; chars += 1) {
    const c = line[chars];
    if (c === " ") columns += 1;
    else if (c === "\t") columns += 4 - (columns % 4);
    else break;
  }
  return { columns, chars };
}

/**
 * How deep a line may sit in lists and block quotes, at most: every two columns of indentation
 * and every list or quote marker at its start count one level (a list item's content is
 * indented two columns or more, a quote needs its marker). Thematic breaks count none.
 */
export function nestingOf(line: string): number {
  if (THEMATIC_BREAK.test(line)) return 0;
  const { columns, chars } = indentOf(line);
  let depth = Math.floor(columns / 2);
  let rest = line.slice(chars);
  for (let marker = CONTAINER_MARKER.exec(rest); marker && marker[0].length > 0; marker = CONTAINER_MARKER.exec(rest)) {
    depth += 1;
    rest = rest.slice(marker[0].length);
    if (depth > MAX_NESTING) break;
  }
  return depth;
}

interface Fence {
  char: string;
  length: number;
}

/** A fence that opens on this line (at any indentation), with its info text. */
function fenceOpening(line: string): (Fence & { indent: number; info: string }) | null {
  const match = FENCE.exec(line);
  if (!match) return null;
  const info = match[3].replace(/\r$/, "");
  if (match[2][0] === "`" && info.includes("`")) return null;
  return { char: match[2][0], length: match[2].length, indent: indentOf(match[1]).columns, info };
}

function closesFence(line: string, fence: Fence, anyIndent: boolean): boolean {
  const match = /^([ \t]*)(`{3,}|~{3,})[ \t\r]*$/.exec(line);
  if (!match || match[2][0] !== fence.char || match[2].length < fence.length) return false;
  return anyIndent || indentOf(match[1]).columns <= 3;
}

const CLOSING_FENCE = /^ {0,3}(`{3,}|~{3,})[ \t\r]*$/gm;

/** The line at or after `from` (a line's start) that closes a top-level fence. */
function closingFenceAfter(text: string, from: number, fence: Fence): { start: number; next: number } | null {
  CLOSING_FENCE.lastIndex = from;
  for (let match = CLOSING_FENCE.exec(text); match; match = CLOSING_FENCE.exec(text)) {
    if (match[1][0] === fence.char && match[1].length >= fence.length) {
      const newline = text.indexOf("\n", match.index);
      return { start: match.index, next: newline < 0 ? text.length : newline + 1 };
    }
    if (CLOSING_FENCE.lastIndex === match.index) CLOSING_FENCE.lastIndex += 1;
  }
  return null;
}

/** The language word of a fence's info text, as written. */
const languageOf = (info: string) => /^[ \t]*([^ \t]*)/.exec(info)?.[1] ?? "";

function lineAt(text: string, start: number): Line {
  const newline = text.indexOf("\n", start);
  const end = newline < 0 ? text.length : newline;
  return { start, end, next: newline < 0 ? text.length : newline + 1, text: text.slice(start, end) };
}

const withoutLastBreak = (text: string) => text.replace(/\r?\n$/, "");

/** The text of a run of lines nested too deep: each line without its indentation. */
const plainText = (text: string, start: number, end: number) =>
  withoutLastBreak(text.slice(start, end))
    .split("\n")
    .map((line) => line.replace(/^[ \t]+/, ""))
    .join("\n");

/** What a piece costs a page: its characters (a code block: what its first page draws) and table rows. */
function costOf(piece: Piece): { chars: number; rows: number } {
  if (piece.kind === "code") return { chars: Math.min(piece.code.length, CODE_PAGE_CHARS), rows: 0 };
  return { chars: piece.end - piece.start, rows: piece.kind === "markdown" ? piece.tableRows : 0 };
}

/** A short message: one markdown piece, but for the runs of lines nested too deep. */
function wholePieces(text: string): Piece[] {
  const pieces: Piece[] = [];
  let runStart = 0;
  let runPlain = false;
  let fence: Fence | null = null;
  const close = (at: number) => {
    if (at <= runStart) return;
    pieces.push(
      runPlain
        ? { kind: "plain", start: runStart, end: at, text: plainText(text, runStart, at) }
        : { kind: "markdown", start: runStart, end: at, text: text.slice(runStart, at), tableRows: 0 },
    );
    runStart = at;
  };
  for (let at = 0; at < text.length; ) {
    const line = lineAt(text, at);
    at = line.next;
    if (fence) {
      if (closesFence(line.text, fence, true)) fence = null;
      continue;
    }
    const opening = fenceOpening(line.text);
    if (opening && !runPlain) {
      fence = opening;
      continue;
    }
    if (BLANK.test(line.text)) continue;
    const deep = nestingOf(line.text) > MAX_NESTING;
    if (deep !== runPlain) {
      close(line.start);
      runPlain = deep;
    }
  }
  close(text.length);
  if (pieces.length === 0) pieces.push({ kind: "markdown", start: 0, end: text.length, text, tableRows: 0 });
  return pieces;
}

/** How a piece that starts in the middle of a long table or fence goes on from the one before. */
interface Carried {
  /** The text put before the piece's own (the table's two header lines, the fence's opening line). */
  prefix: string;
  kind: "table" | "fence";
}

/** The piece being made while a long message is scanned. */
interface OpenPiece {
  kind: "markdown" | "code" | "plain";
  start: number;
  carried?: Carried;
  /** Markdown: its lines so far; whether its last block is a list (a blank line before another item keeps a list whole). */
  lines: number;
  list: boolean;
  /** Markdown: the line before this one, the header of the table it is in, and its table rows so far. */
  previousLine: string;
  tableHeader?: string;
  tableRows: number;
  /** A fence inside the markdown (code in a list item, say), or the code piece's own fence while it is open. */
  fence: Fence | null;
  fenceLine: string;
  /** Code: where its code starts and ends (before its closing fence), and its language word. */
  codeStart: number;
  codeEnd: number;
  language: string;
  blankBefore: boolean;
}

function openPiece(kind: OpenPiece["kind"], start: number, carried?: Carried): OpenPiece {
  const open: OpenPiece = { kind, start, carried, lines: 0, list: false, previousLine: "", tableRows: 0, fence: null, fenceLine: "", codeStart: start, codeEnd: -1, language: "", blankBefore: false };
  if (carried?.kind === "table") open.tableHeader = carried.prefix;
  if (carried?.kind === "fence") {
    open.fence = fenceOpening(carried.prefix);
    open.fenceLine = carried.prefix;
  }
  return open;
}

function finish(text: string, open: OpenPiece, end: number): Piece | null {
  if (end <= open.start) return null;
  if (open.kind === "code") {
    const codeEnd = open.codeEnd >= 0 ? open.codeEnd : end;
    const code = open.codeStart >= codeEnd ? "" : withoutLastBreak(text.slice(open.codeStart, codeEnd));
    return { kind: "code", start: open.start, end, language: open.language, code };
  }
  if (open.kind === "plain") return { kind: "plain", start: open.start, end, text: plainText(text, open.start, end) };
  const body = text.slice(open.start, end);
  if (!open.carried) return { kind: "markdown", start: open.start, end, text: body, tableRows: open.tableRows };
  return { kind: "markdown", start: open.start, end, text: `${open.carried.prefix}\n${body}`, tableRows: open.tableRows, carried: open.carried };
}

/**
 * Scans a long message from `from` (a piece's start, which goes on as `carried` says) into
 * pieces until the pages are full or the text ends.
 */
function scanPieces(text: string, from: number, pages: number, spent: { chars: number; rows: number }, carried: Carried | undefined): { pieces: Piece[]; end: number } {
  const pieces: Piece[] = [];
  let open = openPiece("markdown", from, carried);
  const pageFull = () => spent.chars >= PAGE_CHARS * pages || spent.rows >= PAGE_TABLE_ROWS * pages;
  /** Ends the open piece at `at`; false when the pages are full. */
  const close = (at: number): boolean => {
    const piece = finish(text, open, at);
    if (!piece) return true;
    pieces.push(piece);
    const cost = costOf(piece);
    spent.chars += cost.chars;
    spent.rows += cost.rows;
    return !pageFull();
  };

  for (let at = from; at < text.length; ) {
    if (open.kind === "code" && open.fence) {
      // The code runs to its closing fence, found without going through it line by line.
      const closing = closingFenceAfter(text, at, open.fence);
      if (!closing) break;
      open.fence = null;
      open.codeEnd = closing.start;
      if (!close(closing.next)) return { pieces, end: closing.next };
      open = openPiece("markdown", closing.next);
      at = closing.next;
      continue;
    }
    const line = lineAt(text, at);
    const next = line.next;
    at = next;


    const pieceChars = line.start - open.start;
    if (open.fence) {
      // Inside a fence of the markdown nothing starts or ends but the fence; a long one goes on in another piece.
      if (closesFence(line.text, open.fence, true)) open.fence = null;
      else if (pieceChars >= 2 * PIECE_MAX_CHARS) {
        const goesOn: Carried = { prefix: open.fenceLine, kind: "fence" };
        if (!close(line.start)) return { pieces, end: line.start };
        open = openPiece("markdown", line.start, goesOn);
      }
      open.lines += 1;
      continue;
    }

    if (BLANK.test(line.text)) {
      // A blank line ends a table.
      open.blankBefore = open.lines > 0 || open.blankBefore;
      open.tableHeader = undefined;
      open.previousLine = "";
      continue;
    }

    const deep = nestingOf(line.text) > MAX_NESTING;
    if (line.end - line.start > PIECE_MAX_CHARS) {
      // One line longer than a piece: cut inside it; its last part stays open for the lines after it.
      const kind = deep ? "plain" : "markdown";
      if (!close(line.start)) return { pieces, end: line.start };
      let cut = line.start;
      for (let end = cutAt(text, cut + PIECE_MAX_CHARS); end < line.end; end = cutAt(text, cut + PIECE_MAX_CHARS)) {
        open = openPiece(kind, cut);
        if (!close(end)) return { pieces, end };
        cut = end;
      }
      open = openPiece(kind, cut);
      open.lines = 1;
      continue;
    }

    const opening = fenceOpening(line.text);
    const topLevelFence = opening !== null && opening.indent === 0 && !deep;
    const atColumnZero = !/^[ \t]/.test(line.text);
    let startsNew: OpenPiece["kind"] | null = null;
    let goesOn: Carried | undefined;
    if (open.kind === "plain") {
      if (!deep) startsNew = topLevelFence ? "code" : "markdown";
      else if (pieceChars >= PIECE_MAX_CHARS) startsNew = "plain";
    } else if (deep) {
      startsNew = "plain";
    } else if (topLevelFence) {
      startsNew = "code";
    } else if (open.lines > 0 && open.blankBefore && atColumnZero && pieceChars >= PIECE_MIN_CHARS && !(open.list && LIST_ITEM.test(line.text) && pieceChars < PIECE_MAX_CHARS)) {
      startsNew = "markdown";
    } else if (open.tableHeader !== undefined && (open.tableRows >= TABLE_PIECE_ROWS || pieceChars >= PIECE_MAX_CHARS)) {
      startsNew = "markdown";
      goesOn = { prefix: open.tableHeader, kind: "table" };
    } else if (open.lines > 0 && (pieceChars >= 2 * PIECE_MAX_CHARS || (pieceChars >= PIECE_MAX_CHARS && atColumnZero)) && !TABLE_DELIMITER.test(line.text)) {
      startsNew = "markdown";
    }
    if (startsNew) {
      if (!close(line.start)) return { pieces, end: line.start };
      open = openPiece(startsNew, line.start, goesOn);
      if (startsNew === "code" && opening) {
        open.fence = opening;
        open.language = languageOf(opening.info);
        open.codeStart = next;
        continue;
      }
    }
    if (open.kind === "markdown") {
      if (open.lines === 0 || (open.blankBefore && atColumnZero)) open.list = LIST_ITEM.test(line.text);
      if (open.tableHeader !== undefined) {
        open.tableRows += 1;
      } else if (open.previousLine.includes("|") && line.text.includes("|") && TABLE_DELIMITER.test(line.text)) {
        // A table starts at the line before its delimiter row, also right after a paragraph.
        open.tableHeader = `${open.previousLine}\n${line.text}`;
      }
      open.previousLine = line.text;
      if (opening) {
        open.fence = opening;
        open.fenceLine = line.text;
      }
    }
    open.lines += 1;
    open.blankBefore = false;
  }
  close(text.length);
  return { pieces, end: text.length };
}

/** The point a long message's scan may start again from: the start of its last but one piece (or an earlier one). */
function resumeFrom(previous: MessagePieces): { keep: Piece[]; at: number; carried: Carried | undefined } | null {
  // A piece that starts inside a long line is not a place to start from: the line's start is.
  let index = previous.pieces.length - 2;
  while (index > 0 && previous.text[previous.pieces[index].start - 1] !== "\n") index -= 1;
  if (index < 1) return null;
  const restart = previous.pieces[index];
  return { keep: previous.pieces.slice(0, index), at: restart.start, carried: restart.kind === "markdown" ? restart.carried : undefined };
}

/**
 * The pieces of a message's first `pages` pages. Given the pieces of an earlier text of the
 * same message (a streaming reply), pieces before its last two are kept when the new text
 * starts with theirs.
 */
export function messagePieces(text: string, pages = 1, previous?: MessagePieces | null): MessagePieces {
  if (text.length <= WHOLE_TEXT_MAX) return { text, pages, pieces: wholePieces(text), shownEnd: text.length, hiddenChars: 0 };
  const resume = previous && previous.pages === pages && previous.text.length > WHOLE_TEXT_MAX ? resumeFrom(previous) : null;
  if (resume && text.length >= resume.at && text.startsWith(previous!.text.slice(0, resume.at))) {
    const spent = { chars: 0, rows: 0 };
    for (const piece of resume.keep) {
      const cost = costOf(piece);
      spent.chars += cost.chars;
      spent.rows += cost.rows;
    }
    const scanned = scanPieces(text, resume.at, pages, spent, resume.carried);
    return { text, pages, pieces: [...resume.keep, ...scanned.pieces], shownEnd: scanned.end, hiddenChars: text.length - scanned.end };
  }
  const scanned = scanPieces(text, 0, pages, { chars: 0, rows: 0 }, undefined);
  return { text, pages, pieces: scanned.pieces, shownEnd: scanned.end, hiddenChars: text.length - scanned.end };
}
