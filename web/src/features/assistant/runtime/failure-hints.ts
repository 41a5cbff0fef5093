// Hints under a failed start: which of the known causes the message points at.

export type FailureHint = "manifest" | "refused";

const MANIFEST_MISSING = /404|Not Found|Cannot GET/i;
const PLATFORM_REFUSED = /ECONNREFUSED|connection refused|fetch failed/i;

/** The first matching hint, the manifest one winning over the refusal. */
export function failureHintOf(message: string): FailureHint | null {
  if (MANIFEST_MISSING.test(message)) return "manifest";
  if (PLATFORM_REFUSED.test(message)) return "refused";
  return null;
}

/** Why the launcher's session file, which is there, could not be read. */
export type SessionFileProblem = "byteOrderMark" | "notUtf8" | "noRecord" | "other";

export interface SessionFileUnreadable {
  file: string;
  problem: SessionFileProblem;
  /** The host's own words for the problem. */
  why: string;
}

// The host's words: "the launcher's session file is not read: <file>: <why>".
const SESSION_FILE_UNREADABLE = /the launcher's session file is not read: (\/.*?): ([^:]*)$/;
const SESSION_FILE_PROBLEMS: Record<string, SessionFileProblem> = {
  "it begins with a byte-order mark": "byteOrderMark",
  "it is not UTF-8 text": "notUtf8",
  "it holds no session record": "noRecord",
};

/** The session file the message says could not be read, or null. */
export function sessionFileUnreadableOf(message: string): SessionFileUnreadable | null {
  const found = SESSION_FILE_UNREADABLE.exec(message);
  if (!found) return null;
  return { file: found[1], problem: SESSION_FILE_PROBLEMS[found[2]] ?? "other", why: found[2] };
}
