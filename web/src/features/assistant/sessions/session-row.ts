// A gateway session as one row of the sessions list, and the title a row shows.

import type { GatewaySession } from "../gateway/catalogue";

export interface SessionRow {
  sessionKey: string;
  title?: string;
  preview?: string;
  updatedAt?: number | string;
  agent?: string;
  pinned?: boolean;
}

const trimmed = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** The session's own title by the label rule, or null. */
export function labelOf(session: GatewaySession): string | null {
  const label = trimmed(session.label);
  if (label) return label;
  const displayName = trimmed(session.displayName);
  if (!displayName) return trimmed(session.title) || null;
  if (displayName === trimmed(session.origin?.label)) return null;
  return typeof session.displayName === "string" ? session.displayName : null;
}

/** The row of a listed session, or null when it has neither `sessionKey` nor `key`. */
export function sessionRowOf(session: GatewaySession, storedTitles: Record<string, string>, pinned: Set<string>): SessionRow | null {
  const key = typeof session.sessionKey === "string" && session.sessionKey ? session.sessionKey : typeof session.key === "string" ? session.key : "";
  if (!key) return null;
  const row: SessionRow = { sessionKey: key, pinned: pinned.has(key) };
  const title = labelOf(session) ?? storedTitles[key];
  if (title) row.title = title;
  if (typeof session.preview === "string") row.preview = session.preview;
  if (typeof session.updatedAt === "number" || typeof session.updatedAt === "string") row.updatedAt = session.updatedAt;
  if (typeof session.agent === "string") row.agent = session.agent;
  return row;
}

/** The row's title; else the new-conversation text for "main"; else the untitled text with the key's tail. */
export function displayTitle(row: Pick<SessionRow, "sessionKey" | "title">, untitled: string, newConversation: string): string {
  if (row.title && row.title.trim() !== "") return row.title;
  if (row.sessionKey === "main") return newConversation;
  const segments = row.sessionKey.split(/[:-]/);
  const last = segments[segments.length - 1] ?? "";
  return `${untitled} · #${last.slice(-6)}`;
}

/** `updatedAt` as a number for sorting: numbers as they are, texts parsed as dates, anything else 0. */
export function updatedAtValue(value: unknown): number {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? 0 : parsed;
  }
  return 0;
}

/** Pinned rows first, then newest first (each row's time read once, not at every comparison). */
export function sortSessionRows(rows: SessionRow[]): SessionRow[] {
  return rows
    .map((row) => ({ row, pinned: Number(!!row.pinned), at: updatedAtValue(row.updatedAt) }))
    .sort((a, b) => b.pinned - a.pinned || b.at - a.at)
    .map(({ row }) => row);
}
