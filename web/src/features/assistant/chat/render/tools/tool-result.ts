// How a tool card reads its call and result: name and prefix, the argument
// summary, the canvas kind and the structure of a result text, the cut of long results.

import { isObject } from "../../model/message-text";
import { cutAt } from "../markdown/render-bounds";

export const RESULT_CUT = 1_200;
export const MAX_STRUCTURED = 100_000;
const SUMMARY_KEYS = ["query", "url", "q", "prompt", "path", "input", "text"] as const;
const SUMMARY_MAX = 60;

export type CanvasKind = "svg" | "html" | "markdown";
export type ResultStructure = { kind: "json"; value: unknown } | { kind: "csv"; rows: string[][] } | { kind: "plain" };

/** "web.search" → {prefix "web", name "search"}; a name without "." has no prefix. */
export function splitToolName(full: string): { prefix: string | null; name: string } {
  const dot = full.indexOf(".");
  return dot < 0 ? { prefix: null, name: full } : { prefix: full.slice(0, dot), name: full.slice(dot + 1) };
}

/**
 * The first non-blank of query, url, q, prompt, path, input, text; white space collapsed, at most
 * 60 characters and "…". Only as much of the value is read as the summary shows.
 */
export function argumentSummary(args: unknown): string | null {
  if (!isObject(args)) return null;
  for (const key of SUMMARY_KEYS) {
    const value = args[key];
    if (typeof value !== "string") continue;
    const text = collapsedStart(value, SUMMARY_MAX + 1);
    if (text === "") continue;
    return text.length > SUMMARY_MAX ? `${text.slice(0, cutAt(text, SUMMARY_MAX))}…` : text;
  }
  return null;
}

const BLANK = /\s/;

/** The text trimmed, each run of white space in it one blank, up to its first `max` characters. */
function collapsedStart(text: string, max: number): string {
  let out = "";
  let blank = false;
  for (let at = 0; at < text.length && out.length < max; at += 1) {
    const char = text[at];
    if (BLANK.test(char)) {
      blank = out !== "";
      continue;
    }
    if (blank) out += " ";
    blank = false;
    out += char;
  }
  return out;
}

/** The canvas kind of a text result: an SVG or HTML document at its start, or Markdown headings or fences anywhere. */
export function canvasKind(text: string): CanvasKind | null {
  const head = text.slice(0, 200).trim().toLowerCase();
  if (head.startsWith("<svg")) return "svg";
  if (head.startsWith("<!doctype html") || head.startsWith("<html") || /<body[\s>]/.test(head)) return "html";
  if (hasMarkdownHeading(text) || /^[ \t]*```/m.test(text)) return "markdown";
  return null;
}

/** A line that begins, after optional white space, with one to six "#" and a blank. */
export const hasMarkdownHeading = (text: string) => /^[ \t]*#{1,6}\s/m.test(text);

/** Cells of a line, split at `separator`; a cell in double quotes runs to its closing quote ("" inside is one quote). */
export function splitCells(line: string, separator: string): string[] {
  const cells: string[] = [];
  let i = 0;
  for (;;) {
    let cell = "";
    if (line[i] === '"') {
      i += 1;
      for (;;) {
        if (i >= line.length) break;
        if (line[i] === '"') {
          if (line[i + 1] === '"') {
            cell += '"';
            i += 2;
            continue;
          }
          i += 1;
          break;
        }
        cell += line[i];
        i += 1;
      }
      // Anything between the closing quote and the separator belongs to the cell.
      while (i < line.length && line[i] !== separator) cell += line[i++];
    } else {
      while (i < line.length && line[i] !== separator) cell += line[i++];
    }
    cells.push(cell);
    if (i >= line.length) return cells;
    i += 1; // the separator
  }
}

/** The structure of a result text for the structured view: JSON (object or list), CSV, or plain. */
export function resultStructure(raw: string): ResultStructure {
  const text = raw.trim();
  if (text === "" || text.length > MAX_STRUCTURED) return { kind: "plain" };
  if ((text.startsWith("{") && text.endsWith("}")) || (text.startsWith("[") && text.endsWith("]"))) {
    try {
      const value: unknown = JSON.parse(text);
      if (value !== null && typeof value === "object") return { kind: "json", value };
    } catch {
      /* not JSON */
    }
  }
  const lines = text.split(/\r?\n/);
  if (lines.length < 2) return { kind: "plain" };
  for (const separator of [",", "\t"]) {
    const rows = lines.map((line) => splitCells(line, separator));
    const width = rows[0].length;
    if (width >= 2 && rows.every((row) => row.length === width)) return { kind: "csv", rows };
  }
  return { kind: "plain" };
}

/** A result longer than 1,200 characters: its first 1,200 and the line telling how much is left. */
export function cutResult(text: string): { text: string; cut: boolean } {
  if (text.length <= RESULT_CUT) return { text, cut: false };
  return { text: `${text.slice(0, RESULT_CUT)}\n... [还有 ${text.length - RESULT_CUT} 字符,点 "原始输出" 展开]`, cut: true };
}

/** The result as text: itself when it is text, else its JSON with two-space indentation. */
export function resultText(result: unknown): string {
  if (typeof result === "string") return result;
  try {
    return JSON.stringify(result, null, 2) ?? String(result);
  } catch {
    return String(result);
  }
}

/** "<prefix or tool>-<name>-<milliseconds>.json" for an object result, else ".txt". */
export function downloadName(fullName: string, result: unknown, now: number): string {
  const { prefix, name } = splitToolName(fullName);
  return `${prefix ?? "tool"}-${name}-${now}.${result !== null && typeof result === "object" ? "json" : "txt"}`;
}
