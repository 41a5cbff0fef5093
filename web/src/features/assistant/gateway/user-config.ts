// The user's configuration as the gateway grants it: agents, models, skills,
// and the scopes and roles carried by the gateway token.

import { jwtPayloadOf } from "./base64url";
import type { AgentRecord, ModelRecord, SkillStatusRecord } from "./catalogue";
import { listOf } from "./catalogue";

export interface UserSkill {
  id: string;
  name: string;
  enabled: boolean;
}

export interface UserConfig {
  agents: AgentRecord[];
  models: ModelRecord[];
  skills: UserSkill[];
  /** Soul templates: no gateway method supplies them, so this stays empty. */
  souls: Array<{ id: string; name?: string; requiredScopes?: string[] }>;
  scopes: string[];
  roles: string[];
  loaded: boolean;
}

export const EMPTY_USER_CONFIG: UserConfig = Object.freeze({
  agents: [],
  models: [],
  skills: [],
  souls: [],
  scopes: [],
  roles: [],
  loaded: false,
}) as UserConfig;

/** The skills a user may invoke, as {id, name, enabled}. */
export function userSkillsOf(skills: SkillStatusRecord[]): UserSkill[] {
  return skills
    .filter((s) => s && !s.blockedByAgentFilter && !s.blockedByAllowlist && s.userInvocable)
    .map((s) => ({ id: String(s.skillKey ?? ""), name: String(s.name ?? ""), enabled: !s.disabled && !!s.eligible }));
}

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

/** Scopes and roles read from a JWT-shaped token; empty for any other token. */
export function grantsOfToken(token: string): { scopes: string[]; roles: string[] } {
  const payload = jwtPayloadOf(token);
  if (!payload) return { scopes: [], roles: [] };
  const scopes = Array.isArray(payload.scopes)
    ? textList(payload.scopes)
    : typeof payload.scope === "string"
      ? payload.scope.split(/\s+/).filter(Boolean)
      : [];
  return { scopes, roles: textList(payload.roles) };
}

/** The three replies (each null when its call failed) and the gateway token, as a loaded configuration. */
export function buildUserConfig(
  replies: { agents: unknown; models: unknown; skills: unknown },
  gatewayToken: string,
): UserConfig {
  const field = (reply: unknown, key: string) => (reply && typeof reply === "object" ? (reply as Record<string, unknown>)[key] : undefined);
  return {
    agents: listOf<AgentRecord>(field(replies.agents, "agents")),
    models: listOf<ModelRecord>(field(replies.models, "models")),
    skills: userSkillsOf(listOf<SkillStatusRecord>(field(replies.skills, "skills"))),
    souls: [],
    ...grantsOfToken(gatewayToken),
    loaded: true,
  };
}

/** A record is allowed when it requires no scope or the user holds every one it requires. */
export function hasRequiredScopes(required: readonly string[] | null | undefined, scopes: readonly string[]): boolean {
  if (!required || required.length === 0) return true;
  return required.every((scope) => scopes.includes(scope));
}

/** None without models; the first without roles; else the first made default for one of the roles. */
export function defaultModelOf(models: ModelRecord[], roles: readonly string[]): ModelRecord | null {
  if (models.length === 0) return null;
  if (roles.length === 0) return models[0];
  return models.find((m) => Array.isArray(m.defaultForRoles) && m.defaultForRoles.some((r) => roles.includes(r))) ?? models[0];
}
