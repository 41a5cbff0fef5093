// The chat's choices kept across restarts (localStorage).

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";

export const CHOICE_KEYS = {
  agent: "openclaw:active-agent",
  model: "openclaw:active-model",
  soul: "openclaw:active-soul",
  think: "openclaw:think",
  defaultThink: "openclaw:default-think",
  showToolCalls: "openclaw:show-tool-calls",
} as const;

export type ThinkingLevel = "low" | "medium" | "high";
const LEVELS: readonly string[] = ["low", "medium", "high"];

export interface StoredChoices {
  agentId: string | null;
  modelId: string | null;
  soulId: string | null;
  thinkingLevel: ThinkingLevel;
  showToolCalls: boolean;
}

const nonEmpty = (value: string | null) => (value ? value : null);

/** Reads the stored choices; the thinking level read is written back to "openclaw:think". */
export function readStoredChoices(): StoredChoices {
  const think = storageGet("local", CHOICE_KEYS.think);
  const fallback = storageGet("local", CHOICE_KEYS.defaultThink);
  const thinkingLevel = (LEVELS.includes(think ?? "") ? think : LEVELS.includes(fallback ?? "") ? fallback : "medium") as ThinkingLevel;
  storageSet("local", CHOICE_KEYS.think, thinkingLevel);
  return {
    agentId: nonEmpty(storageGet("local", CHOICE_KEYS.agent)),
    modelId: nonEmpty(storageGet("local", CHOICE_KEYS.model)),
    soulId: nonEmpty(storageGet("local", CHOICE_KEYS.soul)),
    thinkingLevel,
    showToolCalls: storageGet("local", CHOICE_KEYS.showToolCalls) !== "false",
  };
}

export function writeStoredChoice(which: "agent" | "model" | "soul" | "showToolCalls", value: string | null): void {
  const key = CHOICE_KEYS[which];
  if (value) storageSet("local", key, value);
  else storageRemove("local", key);
}
