// What each header picker lists, from the user configuration and the recent sessions.

import type { AgentRecord, ModelRecord } from "../../gateway/catalogue";
import { NOTICE_CHARS, shortText, textOf } from "../../gateway-text/text-bounds";
import { hasRequiredScopes, type UserConfig } from "../../gateway/user-config";
import { displayTitle, type SessionRow } from "../../sessions/session-row";
import type { PickerOption } from "./PickerButton";

export const NO_SOUL_KEY = "__none__";
export const RECENT_SHOWN = 8;

/** A record's description as a picker shows it: cut to a notice's length. */
const descriptionOf = (text: unknown) => (textOf(text) ? shortText(textOf(text), NOTICE_CHARS) : undefined);

export function agentOptions(agents: readonly AgentRecord[]): PickerOption[] {
  return agents.map((a) => ({ key: a.id, label: shortText(textOf(a.name) || String(a.id)), description: descriptionOf(a.description) }));
}

export function soulOptions(config: Pick<UserConfig, "souls" | "scopes">): { options: PickerOption[]; allowed: number } {
  let allowed = 0;
  const souls = config.souls.map((soul) => {
    const ok = hasRequiredScopes(soul.requiredScopes, config.scopes);
    if (ok) allowed += 1;
    const option: PickerOption = { key: soul.id, label: shortText(textOf(soul.name) || String(soul.id)) };
    if (!ok) {
      option.disabled = true;
      option.title = `缺少 scope: ${(soul.requiredScopes ?? []).filter((s) => !config.scopes.includes(s)).join(", ")}`;
    }
    return option;
  });
  return { options: [{ key: NO_SOUL_KEY, label: "无(默认)", description: "使用 agent 内建系统提示" }, ...souls], allowed };
}

export function modelOptions(models: readonly ModelRecord[], roles: readonly string[]): PickerOption[] {
  return models.map((m) => {
    const isDefault = Array.isArray(m.defaultForRoles) && m.defaultForRoles.some((r) => roles.includes(r));
    return {
      key: m.id,
      label: shortText(textOf(m.displayName) || String(m.id)),
      description: [isDefault ? "默认" : "", shortText(textOf(m.provider))].filter(Boolean).join(" · ") || undefined,
      disabled: !m.enabled,
    };
  });
}

export function sessionOptions(rows: readonly SessionRow[], untitled: string, newConversation: string): PickerOption[] {
  return rows
    .slice(0, RECENT_SHOWN)
    .map((row) => ({ key: row.sessionKey, label: shortText(displayTitle(row, untitled, newConversation)), description: row.preview ? shortText(row.preview, NOTICE_CHARS) : undefined }));
}
