// "@" mentions: what the text before the caret asks for, the candidates that
// match it (agents, then skills, at most 8), and the text after a pick.

import type { AgentRecord } from "../gateway/catalogue";
import type { UserSkill } from "../gateway/user-config";

export const MENTION_LIMIT = 8;

export interface MentionQuery {
  /** Index of the "@" in the text. */
  start: number;
  /** The typed part after the "@" (may be empty). */
  query: string;
}

export interface MentionCandidate {
  kind: "agent" | "skill";
  id: string;
  label: string;
  description?: string;
}

/** The mention being typed just before the caret, or null. */
export function mentionAt(text: string, caret: number): MentionQuery | null {
  const match = /@([A-Za-z0-9_.-]*)$/.exec(text.slice(0, caret));
  return match ? { start: match.index, query: match[1] } : null;
}

/** Agents then skills whose id or label contains the typed part (lower case), at most 8. */
export function mentionCandidates(query: string, agents: readonly AgentRecord[], skills: readonly UserSkill[]): MentionCandidate[] {
  const needle = query.toLowerCase();
  const all: MentionCandidate[] = [
    ...agents.map((a) => ({ kind: "agent" as const, id: a.id, label: a.name || a.id, description: a.description })),
    ...skills.map((s) => ({ kind: "skill" as const, id: s.id, label: s.name || s.id })),
  ];
  return all.filter((c) => c.id.toLowerCase().includes(needle) || c.label.toLowerCase().includes(needle)).slice(0, MENTION_LIMIT);
}

/** Replaces the text from the "@" to the caret with "@<id> "; returns the text and the caret after it. */
export function applyMention(text: string, caret: number, mention: MentionQuery, id: string): { text: string; caret: number } {
  const inserted = `@${id} `;
  return { text: text.slice(0, mention.start) + inserted + text.slice(caret), caret: mention.start + inserted.length };
}
