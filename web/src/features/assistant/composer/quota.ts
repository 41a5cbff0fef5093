// The daily language-model quota: the state read from "quota.me" and the
// warning line it gives (red from 95 %, amber from 80 %).

import type { ReplyOf } from "../gateway/catalogue";

export const QUOTA_POLL_MS = 60_000;
/** The longest `resetAt` read as a time. */
export const RESET_AT_CHARS = 64;

export interface QuotaState {
  dailyTokenUsed: number;
  dailyTokenLimit: number;
  perUserDailyUsed: number;
  perUserDailyLimit: number;
  resetAt: string;
  userPct: number;
  entPct: number;
  loaded: boolean;
}

const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const share = (used: number, limit: number) => (limit > 0 ? Math.min(used / limit, 1.5) : 0);

export function quotaOf(reply: ReplyOf<"quota.me">, now = Date.now()): QuotaState {
  const r = reply ?? {};
  const dailyTokenUsed = number(r.dailyTokenUsed);
  const dailyTokenLimit = number(r.dailyTokenLimit);
  const perUserDailyUsed = number(r.perUserDailyUsed);
  const perUserDailyLimit = number(r.perUserDailyLimit);
  return {
    dailyTokenUsed,
    dailyTokenLimit,
    perUserDailyUsed,
    perUserDailyLimit,
    // A time is short: a longer text is not one (and is not kept).
    resetAt: typeof r.resetAt === "string" && r.resetAt && r.resetAt.length <= RESET_AT_CHARS ? r.resetAt : new Date(now).toISOString(),
    userPct: share(perUserDailyUsed, perUserDailyLimit),
    entPct: share(dailyTokenUsed, dailyTokenLimit),
    loaded: true,
  };
}

/** "<h>h <m>m 后重置" from an hour on, else "<m>m 后重置"; never below 0 minutes. */
export function resetText(resetAt: string, now: number): string {
  const at = Date.parse(resetAt);
  const minutes = Math.max(0, Math.floor(((Number.isNaN(at) ? now : at) - now) / 60_000));
  return minutes >= 60 ? `${Math.floor(minutes / 60)}h ${minutes % 60}m 后重置` : `${minutes}m 后重置`;
}

export interface QuotaLine {
  level: "critical" | "warning";
  text: string;
}

const CRITICAL = 0.95;
const WARNING = 0.8;
const pct = (value: number) => Math.round(value * 100);

/** The warning line of a loaded quota, or null. */
export function quotaLine(quota: QuotaState | null, now: number): QuotaLine | null {
  if (!quota?.loaded) return null;
  const { userPct, entPct } = quota;
  if (userPct >= CRITICAL || entPct >= CRITICAL) {
    const part = userPct >= CRITICAL ? ` ${pct(userPct)}%(个人配额)` : ` ${pct(entPct)}%(企业总额)`;
    return { level: "critical", text: `今日 LLM 用量已达${part} · ${resetText(quota.resetAt, now)}` };
  }
  if (userPct >= WARNING || entPct >= WARNING) {
    const part = userPct >= WARNING ? ` ${pct(userPct)}%(个人)` : ` ${pct(entPct)}%(企业)`;
    return { level: "warning", text: `今日 LLM 用量${part},接近上限` };
  }
  return null;
}
