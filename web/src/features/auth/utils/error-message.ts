/** The text of a thrown value: an Error's message or a thrown string; empty for anything else. */
export function messageOrEmpty(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}
