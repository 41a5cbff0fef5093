// The code highlighter, loaded on first use (once): theme "dark-plus" and the
// grammars the chat highlights. Code in any other language is shown as "text".

import type { GrammarState, HighlighterCore, ThemedToken } from "shiki/core";

export const HIGHLIGHT_THEME = "dark-plus";
export const HIGHLIGHT_LANGUAGES = [
  "typescript",
  "javascript",
  "tsx",
  "jsx",
  "json",
  "bash",
  "shell",
  "python",
  "sql",
  "rust",
  "go",
  "yaml",
  "toml",
  "markdown",
  "html",
  "css",
  "diff",
] as const;

let loading: Promise<HighlighterCore> | null = null;

async function createHighlighter(): Promise<HighlighterCore> {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([import("shiki/core"), import("shiki/engine/javascript")]);
  return createHighlighterCore({
    themes: [import("shiki/themes/dark-plus.mjs")],
    langs: [
      import("shiki/langs/typescript.mjs"),
      import("shiki/langs/javascript.mjs"),
      import("shiki/langs/tsx.mjs"),
      import("shiki/langs/jsx.mjs"),
      import("shiki/langs/json.mjs"),
      import("shiki/langs/bash.mjs"),
      import("shiki/langs/shell.mjs"),
      import("shiki/langs/python.mjs"),
      import("shiki/langs/sql.mjs"),
      import("shiki/langs/rust.mjs"),
      import("shiki/langs/go.mjs"),
      import("shiki/langs/yaml.mjs"),
      import("shiki/langs/toml.mjs"),
      import("shiki/langs/markdown.mjs"),
      import("shiki/langs/html.mjs"),
      import("shiki/langs/css.mjs"),
      import("shiki/langs/diff.mjs"),
    ],
    engine: createJavaScriptRegexEngine(),
  });
}

/** The one highlighter of the page (a failed load stays failed: code then stays plain). */
export function loadHighlighter(): Promise<HighlighterCore> {
  loading ??= createHighlighter();
  return loading;
}

/** The highlighted lines of a piece of code, going on from a grammar state; a language the highlighter lacks is "text". */
function highlightPart(highlighter: HighlighterCore, code: string, language: string, grammarState: GrammarState | undefined) {
  const lang = highlighter.getLoadedLanguages().includes(language) ? language : "text";
  return highlighter.codeToTokens(code, { lang, theme: HIGHLIGHT_THEME, grammarState });
}

// Blocks are highlighted one after another, and a block some lines at a time, each part in a
// task of its own that goes on from the grammar state the part before ended in: neither a
// reply with several code blocks nor a long block holds the page for all of it at once. The
// first use registers every grammar (a few hundred milliseconds on a busy machine), and the
// first part then compiles its language's patterns: the two go in tasks of their own, and a
// block that left the page meanwhile is not highlighted at all.
export const HIGHLIGHT_LINES_PER_TASK = 25;
let turns: Promise<unknown> = Promise.resolve();
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** A piece of code in parts of `lines` lines (the last may be shorter). */
export function linesInParts(code: string, lines: number): string[] {
  const all = code.split("\n");
  const parts: string[] = [];
  for (let at = 0; at < all.length; at += lines) parts.push(all.slice(at, at + lines).join("\n"));
  return parts;
}

/**
 * Highlights code in its turn, part by part. Resolves to null when `wanted` says, before a
 * part, that the block no longer needs it (it changed or left the page); rejects when
 * highlighting fails.
 */
export function highlightInTurn(code: string, language: string, wanted: () => boolean): Promise<ThemedToken[][] | null> {
  const turn = turns.then(async () => {
    const highlighter = await loadHighlighter();
    const lines: ThemedToken[][] = [];
    let grammarState: GrammarState | undefined;
    for (const part of linesInParts(code, HIGHLIGHT_LINES_PER_TASK)) {
      await nextTask();
      if (!wanted()) return null;
      const result = highlightPart(highlighter, part, language, grammarState);
      lines.push(...result.tokens);
      grammarState = result.grammarState;
    }
    return lines;
  });
  turns = turn.catch(() => undefined);
  return turn;
}
