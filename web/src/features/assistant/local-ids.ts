// Ids that the assistant makes for itself: a random UUID where the page can make
// one, and "<prefix><milliseconds>_<4 base-36 characters>" for local records.

/** `length` random base-36 characters. */
export function randomBase36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.floor(Math.random() * 36).toString(36);
  return text;
}

/** "<prefix><milliseconds>_<4 random base-36 characters>", as in "att_1700000000000_k3f9". */
export const stampedId = (prefix: string, now = Date.now()) => `${prefix}${now}_${randomBase36(4)}`;

/** A random UUID, or milliseconds, "-" and 8 random base-36 characters where none can be made. */
export function randomUuid(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    try {
      return crypto.randomUUID();
    } catch {
      /* not a secure context */
    }
  }
  return `${Date.now()}-${randomBase36(8)}`;
}
