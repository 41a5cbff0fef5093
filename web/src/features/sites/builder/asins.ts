/** The ASINs of a text: split at line feeds and ASCII commas, each piece trimmed, empty ones dropped; order and repeats kept. */
export function parseAsins(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

const HEX_COLOUR = /^#[0-9a-f]{6}$/i;

/** The colour chooser's value for a typed colour: the text when it is "#" and six hex digits, else "#1f2937". */
export function chooserColour(text: string): string {
  return HEX_COLOUR.test(text) ? text : "#1f2937";
}
