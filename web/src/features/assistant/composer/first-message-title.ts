// The title derived from the first message sent in a session.

export const FIRST_TITLE_MAX = 30;

/** The first non-empty line that does not open a code fence, without its leading Markdown marks; null when none. */
export function firstMessageTitle(message: string): string | null {
  for (const raw of message.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("```")) continue;
    const title = line.replace(/^[#>\-*\s]+/, "").trim();
    if (title === "") return null;
    const chars = [...title];
    return chars.length > FIRST_TITLE_MAX ? `${chars.slice(0, FIRST_TITLE_MAX).join("")}…` : title;
  }
  return null;
}
