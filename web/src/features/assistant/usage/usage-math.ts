// The usage tab's figures: totals, quota bars, the reconciliation with the
// platform's audit, the trend line and the table labels.

import type { UsageGrouping, UsagePoint, UsageRow } from "../gateway/catalogue";
import { shortText } from "../gateway-text/text-bounds";

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export interface UsageTotals {
  inputTokens: number;
  outputTokens: number;
  costUsd: number;
  callCount: number;
}

export function totalsOf(rows: UsageRow[]): UsageTotals {
  return rows.reduce<UsageTotals>(
    (sum, row) => ({
      inputTokens: sum.inputTokens + num(row.inputTokens),
      outputTokens: sum.outputTokens + num(row.outputTokens),
      costUsd: sum.costUsd + num(row.costUsd),
      callCount: sum.callCount + num(row.callCount),
    }),
    { inputTokens: 0, outputTokens: 0, costUsd: 0, callCount: 0 },
  );
}

export type Level = "critical" | "warning" | "normal";

/** Quota colour: at least 0.95 critical, at least 0.8 warning. */
export function quotaLevel(ratio: number): Level {
  return ratio >= 0.95 ? "critical" : ratio >= 0.8 ? "warning" : "normal";
}

/** "<h>h <m>m 后重置" from 60 minutes on, else "<m>m 后重置"; minutes rounded, never below 0. */
export function usageResetText(resetAt: string, now: number): string {
  const at = Date.parse(resetAt);
  const minutes = Math.max(0, Math.round(((Number.isNaN(at) ? now : at) - now) / 60_000));
  return (minutes >= 60 ? `${Math.floor(minutes / 60)}h ${minutes % 60}m` : `${minutes}m`) + " 后重置";
}

export interface PlatformTotals {
  coreTotalTokens: number;
  coreCostUsd: number;
  coreCallCount: number;
}

export function platformTotalsOf(reply: Record<string, unknown>): PlatformTotals {
  return { coreTotalTokens: num(reply.coreTotalTokens), coreCostUsd: num(reply.coreCostUsd), coreCallCount: num(reply.coreCallCount) };
}

export interface Reconciliation {
  deviation: number;
  level: Level;
  /** "(>5% 异常)", "(>2% 关注)" or "(正常)". */
  note: string;
}

const share = (local: number, platform: number) => (platform > 0 ? Math.abs(local - platform) / platform : 0);

/** The larger of the token and cost deviations (calls do not count). */
export function reconcile(local: UsageTotals, platform: PlatformTotals): Reconciliation {
  const deviation = Math.max(share(local.inputTokens + local.outputTokens, platform.coreTotalTokens), share(local.costUsd, platform.coreCostUsd));
  const level: Level = deviation >= 0.05 ? "critical" : deviation >= 0.02 ? "warning" : "normal";
  const note = level === "critical" ? "(>5% 异常)" : level === "warning" ? "(>2% 关注)" : "(正常)";
  return { deviation, level, note };
}

export const TREND_WIDTH = 800;
export const TREND_HEIGHT = 80;

/** The most points the trend's line is drawn through: two a unit of its width, and its first and last. */
export const TREND_MAX_POINTS = 2 * TREND_WIDTH + 2;

/**
 * The trend's points in an 800 × 80 box: x spread evenly, y by input plus output against the
 * largest (at least 1). More points than TREND_MAX_POINTS are drawn through the lowest and the
 * highest of each of 800 runs of them (and the first and the last point), at their own places,
 * so the line keeps its outline.
 */
export function trendCoordinates(points: UsagePoint[]): Array<[number, number]> {
  const totals = points.map((p) => num(p.inputTokens) + num(p.outputTokens));
  const max = totals.reduce((a, b) => Math.max(a, b), 1);
  const last = Math.max(points.length - 1, 1);
  const at = (i: number): [number, number] => [(i / last) * TREND_WIDTH, TREND_HEIGHT - (totals[i] / max) * 76];
  if (totals.length <= TREND_MAX_POINTS) return totals.map((_, i) => at(i));
  const drawn: Array<[number, number]> = [];
  for (let run = 0; run < TREND_WIDTH; run += 1) {
    const from = Math.floor((run * totals.length) / TREND_WIDTH);
    const to = Math.floor(((run + 1) * totals.length) / TREND_WIDTH);
    let low = from;
    let high = from;
    for (let i = from + 1; i < to; i += 1) {
      if (totals[i] < totals[low]) low = i;
      if (totals[i] > totals[high]) high = i;
    }
    // The line starts at the first point and ends at the last.
    const kept = new Set([low, high]);
    if (run === 0) kept.add(0);
    if (run === TREND_WIDTH - 1) kept.add(totals.length - 1);
    for (const i of [...kept].sort((a, b) => a - b)) drawn.push(at(i));
  }
  return drawn;
}

/** The group's id, else the model, else the provider, else "—"; cut on its line. */
export function rowLabel(row: UsageRow, grouping: UsageGrouping): string {
  const own = (row as Record<string, unknown>)[`${grouping}Id`];
  for (const value of [own, row.model, row.provider]) if (typeof value === "string" && value !== "") return shortText(value);
  return "—";
}

export const groupNumber = (value: number) => value.toLocaleString();
export const dollars = (value: unknown) => `$${num(value).toFixed(4)}`;
