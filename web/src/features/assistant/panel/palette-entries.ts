// The command palette's entries and its filter.

import { shortText } from "../gateway-text/text-bounds";

export type PaletteCategory = "action" | "view" | "skill";

export interface PaletteEntry {
  id: string;
  label: string;
  hint?: string;
  category: PaletteCategory;
  /** The tab to switch to ("new-chat" goes to chat). */
  tab: string;
}

export interface SkillHit {
  id: string;
  name?: string;
}

/** All entries in order: new chat, the jump targets, then the skill search hits. */
export function paletteEntries(
  targets: ReadonlyArray<{ key: string; label: string }>,
  skills: SkillHit[],
  texts: { newChat: string; jumpTo: (target: { key: string; label: string }) => string },
): PaletteEntry[] {
  return [
    { id: "new-chat", label: texts.newChat, hint: "⌘N", category: "action", tab: "chat" },
    ...targets.map((target): PaletteEntry => ({ id: `view-${target.key}`, label: texts.jumpTo(target), category: "view", tab: target.key })),
    ...skills.map((skill): PaletteEntry => ({ id: `skill-${skill.id}`, label: `Skill: ${shortText(String(skill.name ?? skill.id))}`, hint: "ClawHub", category: "skill", tab: "skills" })),
  ];
}

/** Entries whose label contains the trimmed query, ignoring case; all of them for an empty query. */
export function filterPaletteEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return entries;
  return entries.filter((entry) => entry.label.toLowerCase().includes(needle));
}

/** Whether a query is long enough for a skill search. */
export const searchesSkills = (query: string) => query.trim().length >= 2;
