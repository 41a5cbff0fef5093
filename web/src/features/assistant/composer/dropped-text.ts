// Text dropped on the composer becomes shell-quoted paths: one quoted item per
// non-empty line, "file://" removed and the rest URI-decoded where it can be.

/** Wraps a text in single quotes; a quote inside becomes '\''. */
export function singleQuoted(text: string): string {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

function decodedPath(line: string): string {
  const rest = line.startsWith("file://") ? line.slice("file://".length) : line;
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

/** The insertion for a dropped text: quoted lines joined by blanks with one trailing blank; "" for nothing. */
export function quoteDroppedText(text: string): string {
  const items = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => singleQuoted(decodedPath(line)));
  return items.length === 0 ? "" : `${items.join(" ")} `;
}

/** The drop's text: text/plain, else text/uri-list, else "text"; "" when none. */
export function droppedTextOf(data: Pick<DataTransfer, "getData">): string {
  for (const type of ["text/plain", "text/uri-list", "text"]) {
    const value = data.getData(type);
    if (value) return value;
  }
  return "";
}
