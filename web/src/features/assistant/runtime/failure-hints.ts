// Hints under a failed start: which of the two known causes the message points at.

export type FailureHint = "manifest" | "refused";

const MANIFEST_MISSING = /404|Not Found|Cannot GET/i;
const PLATFORM_REFUSED = /ECONNREFUSED|connection refused|fetch failed/i;

/** The first matching hint, the manifest one winning over the refusal. */
export function failureHintOf(message: string): FailureHint | null {
  if (MANIFEST_MISSING.test(message)) return "manifest";
  if (PLATFORM_REFUSED.test(message)) return "refused";
  return null;
}
