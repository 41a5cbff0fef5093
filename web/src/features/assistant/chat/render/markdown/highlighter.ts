// The code highlighter, loaded on first use (once): theme "dark-plus" and the
// grammars the chat highlights. Code in any other language is shown as "text".

import type { HighlighterCore, ThemedToken } from "shiki/core";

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

/** The highlighted lines of a piece of code; a language the highlighter lacks is "text". */
export function highlightLines(highlighter: HighlighterCore, code: string, language: string): ThemedToken[][] {
  const lang = highlighter.getLoadedLanguages().includes(language) ? language : "text";
  return highlighter.codeToTokens(code, { lang, theme: HIGHLIGHT_THEME }).tokens;
}
