// Rich-text props: plain text in the editor, a document of paragraphs when stored.

export interface RichTextNode {
  type: "text";
  version: 1;
  text: string;
  format: 0;
  mode: "normal";
  style: "";
  detail: 0;
}

export interface RichTextParagraph {
  type: "paragraph";
  version: 1;
  children: RichTextNode[];
  direction: null;
  format: "";
  indent: 0;
}

export interface RichTextDocument {
  root: {
    type: "root";
    version: 1;
    children: RichTextParagraph[];
    direction: null;
    format: "";
    indent: 0;
  };
}

/** Block type → its rich-text props. */
export const richTextFields: Readonly<Record<string, readonly string[]>> = Object.freeze({
  richText: Object.freeze(["content"]),
});

export function richTextPropsOf(blockType: string): readonly string[] {
  return Object.prototype.hasOwnProperty.call(richTextFields, blockType) ? richTextFields[blockType] : [];
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

function nodeText(node: unknown): string {
  if (!isObject(node)) return "";
  if (typeof node.text === "string") return node.text;
  const children = Array.isArray(node.children) ? node.children : [];
  const inner = children.map(nodeText).join("");
  return node.type === "paragraph" ? `${inner}\n` : inner;
}

/** Plain text of a stored rich-text value; a string passes unchanged. */
export function richTextToPlain(value: unknown): string {
  if (typeof value === "string") return value;
  if (!isObject(value)) return "";
  return nodeText(value.root).replace(/\n+$/, "");
}

/** Stored document of a plain text: one paragraph per line, no text node for an empty line. */
export function plainToRichText(text: string): RichTextDocument {
  const paragraphs = text.split("\n").map(
    (line): RichTextParagraph => ({
      type: "paragraph",
      version: 1,
      children: line === "" ? [] : [{ type: "text", version: 1, text: line, format: 0, mode: "normal", style: "", detail: 0 }],
      direction: null,
      format: "",
      indent: 0,
    }),
  );
  return { root: { type: "root", version: 1, children: paragraphs, direction: null, format: "", indent: 0 } };
}
