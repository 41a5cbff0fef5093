// The editor's language mode by the open file's name (case ignored).

const LANGUAGES: ReadonlyArray<[string[], string]> = [
  [[".md", ".markdown"], "markdown"],
  [[".ts", ".tsx"], "typescript"],
  [[".js", ".jsx", ".mjs"], "javascript"],
  [[".json"], "json"],
  [[".yml", ".yaml"], "yaml"],
  [[".html"], "html"],
  [[".css"], "css"],
  [[".py"], "python"],
  [[".sh", ".bash"], "shell"],
  [[".toml"], "ini"],
];

export function editorLanguageOf(path: string | null): string {
  if (!path) return "plaintext";
  const name = path.toLowerCase();
  return LANGUAGES.find(([endings]) => endings.some((ending) => name.endsWith(ending)))?.[1] ?? "plaintext";
}

/** Editable files: no folders and nothing under a "souls" folder below the top. */
export function editableFiles<T extends { path?: unknown; isDir?: unknown }>(files: T[]): Array<T & { path: string }> {
  return files.filter((f): f is T & { path: string } => !!f && typeof f.path === "string" && f.isDir !== true && !f.path.includes("/souls/"));
}

export const EDITOR_OPTIONS = {
  fontFamily: '"JetBrains Mono Variable", "JetBrains Mono", ui-monospace, monospace',
  fontSize: 12,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  wordWrap: "on",
  tabSize: 2,
  automaticLayout: true,
  renderWhitespace: "boundary",
} as const;
