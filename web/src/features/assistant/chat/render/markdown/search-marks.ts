// Marks every occurrence of the search text (any case) in headings, paragraphs
// and list items, by splitting their text nodes: the text stays text.

interface HastText {
  type: "text";
  value: string;
}
interface HastElement {
  type: "element";
  tagName: string;
  properties: Record<string, unknown>;
  children: HastNode[];
}
type HastNode = HastText | HastElement | { type: string; children?: HastNode[] };

const MARKED_IN = new Set(["h1", "h2", "h3", "h4", "h5", "h6", "p", "li"]);
const NOT_IN = new Set(["code", "pre", "mark"]);

/** A text split into plain pieces and marked occurrences of `term` (compared in lower case). */
export function splitByTerm(text: string, term: string): Array<{ text: string; marked: boolean }> {
  const needle = term.toLowerCase();
  if (!needle) return [{ text, marked: false }];
  const lower = text.toLowerCase();
  const pieces: Array<{ text: string; marked: boolean }> = [];
  let from = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
    if (at > from) pieces.push({ text: text.slice(from, at), marked: false });
    pieces.push({ text: text.slice(at, at + needle.length), marked: true });
    from = at + needle.length;
  }
  if (from < text.length) pieces.push({ text: text.slice(from), marked: false });
  return pieces;
}

function markChildren(node: { children?: HastNode[] }, term: string, inside: boolean): void {
  if (!node.children) return;
  const next: HastNode[] = [];
  for (const child of node.children) {
    if (child.type === "text" && inside) {
      for (const piece of splitByTerm((child as HastText).value, term)) {
        next.push(
          piece.marked
            ? { type: "element", tagName: "mark", properties: { className: ["openclaw-search-mark"] }, children: [{ type: "text", value: piece.text }] }
            : { type: "text", value: piece.text },
        );
      }
      continue;
    }
    if (child.type === "element") {
      const element = child as HastElement;
      if (!NOT_IN.has(element.tagName)) markChildren(element, term, inside || MARKED_IN.has(element.tagName));
    }
    next.push(child);
  }
  node.children = next;
}

/** The rehype plugin; runs after sanitising, so the marks it adds are its own. */
export function rehypeSearchMarks(options: { term?: string }) {
  const term = (options.term ?? "").trim();
  return (tree: { children?: HastNode[] }) => {
    if (term) markChildren(tree, term, false);
  };
}
