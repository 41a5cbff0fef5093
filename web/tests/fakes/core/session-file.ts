// The sessions a fake core issued, kept in a JSON file so that a core started again (the demo's,
// on the next scripts/run) still knows the refresh token a signed-in program kept. Written
// through a temporary file and a rename; an unreadable file counts as empty.

import { readFileSync, renameSync, writeFileSync } from "node:fs";

export interface IssuedSession {
  accessToken: string;
  refreshToken: string;
  /** The user's `sub`. */
  sub: string;
}

export interface SessionFile {
  /** The last token number handed out: the next core goes on from there. */
  counter: number;
  sessions: IssuedSession[];
}

/** The newest sessions kept: enough for any demo, and the file stays small however long it is used. */
export const KEPT_SESSIONS = 200;

export function readSessionFile(file: string): SessionFile {
  try {
    const value = JSON.parse(readFileSync(file, "utf8")) as Partial<SessionFile>;
    const sessions = Array.isArray(value.sessions)
      ? value.sessions.filter(
          (s): s is IssuedSession =>
            typeof s?.accessToken === "string" && typeof s.refreshToken === "string" && typeof s.sub === "string",
        )
      : [];
    return { counter: Number.isSafeInteger(value.counter) ? (value.counter as number) : 0, sessions };
  } catch {
    return { counter: 0, sessions: [] };
  }
}

export function writeSessionFile(file: string, { counter, sessions }: SessionFile): void {
  const text = JSON.stringify({ counter, sessions: sessions.slice(-KEPT_SESSIONS) }, null, 2);
  writeFileSync(`${file}.tmp`, text, { mode: 0o600 });
  renameSync(`${file}.tmp`, file);
}
