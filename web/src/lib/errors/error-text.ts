/**
 * The message of a thrown or rejected value: an Error's message, a plain string (the desktop host
 * rejects with strings), or the string `message` of any other object. Anything else, or an empty
 * message, gives `fallback`.
 */
export function errorText(reason: unknown, fallback = ""): string {
  let text = "";
  if (reason instanceof Error) text = reason.message;
  else if (typeof reason === "string") text = reason;
  else if (reason !== null && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    text = (reason as { message: string }).message;
  }
  return text || fallback;
}
