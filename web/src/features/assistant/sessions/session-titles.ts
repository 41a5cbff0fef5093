// Local titles of sessions (localStorage "openclaw:session-titles"): a session
// keeps the title given here even when the gateway did not take its label.

import { storageGet, storageSet } from "../../../lib/safe-storage";

export const SESSION_TITLES_KEY = "openclaw:session-titles";

/** Every stored title; anything unreadable gives an empty map, and only text keys with non-blank text values count. */
export function readSessionTitles(): Record<string, string> {
  const raw = storageGet("local", SESSION_TITLES_KEY);
  if (raw === null) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return {};
  const titles: Record<string, string> = {};
  for (const [key, title] of Object.entries(value)) {
    if (typeof title === "string" && title.trim() !== "") titles[key] = title;
  }
  return titles;
}

function writeSessionTitles(titles: Record<string, string>): void {
  storageSet("local", SESSION_TITLES_KEY, JSON.stringify(titles));
}

/** Stores a trimmed title; an empty one removes the entry. */
export function setSessionTitle(sessionKey: string, title: string): void {
  const titles = readSessionTitles();
  const trimmed = title.trim();
  if (trimmed === "") delete titles[sessionKey];
  else titles[sessionKey] = trimmed;
  writeSessionTitles(titles);
}

export function removeSessionTitle(sessionKey: string): void {
  const titles = readSessionTitles();
  if (!(sessionKey in titles)) return;
  delete titles[sessionKey];
  writeSessionTitles(titles);
}
