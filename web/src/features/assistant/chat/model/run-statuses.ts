// Context compaction and model fallback, as the gateway's "agent" events report them.

import { isObject } from "./message-text";
import type { CompactionStatus, FallbackStatus } from "./types";

export const COMPACTION_CLEAR_MS = 5_000;
export const FALLBACK_CLEAR_MS = 8_000;

/**
 * The compaction status after a "compaction" event: "start" makes it active; "end"
 * retrying (completed, will retry), complete (completed) or none; other phases change
 * nothing (undefined).
 */
export function compactionAfter(
  current: CompactionStatus | null,
  data: Record<string, unknown>,
  runId: string | undefined,
  now: number,
): CompactionStatus | null | undefined {
  const completed = data.completed === true;
  if (data.phase === "start") return { phase: "active", runId, startedAt: now };
  if (data.phase !== "end") return undefined;
  if (completed && data.willRetry === true) return { phase: "retrying", runId, startedAt: current?.startedAt ?? now };
  if (completed) return completeCompaction(current, runId, now);
  return null;
}

export function completeCompaction(current: CompactionStatus | null, runId: string | undefined, now: number): CompactionStatus {
  return { phase: "complete", runId, startedAt: current?.startedAt ?? now, completedAt: now };
}

const trimmed = (value: unknown) => (typeof value === "string" ? value.trim() : "");

/** "<provider>/<model>"; a model that already begins with its provider keeps only the rest; without provider the model alone. */
export function modelName(provider: unknown, model: unknown): string | undefined {
  const p = trimmed(provider);
  let m = trimmed(model);
  if (!m) return undefined;
  if (!p) return m.split("/").map((part) => part.trim()).join("/");
  if (m.toLowerCase().startsWith(`${p.toLowerCase()}/`)) m = m.slice(p.length + 1).trim();
  return `${p}/${m}`;
}

function attemptsOf(data: Record<string, unknown>): string[] {
  const summaries = Array.isArray(data.attemptSummaries) ? data.attemptSummaries.filter((s): s is string => typeof s === "string" && s !== "") : [];
  if (summaries.length > 0) return summaries;
  if (!Array.isArray(data.attempts)) return [];
  return data.attempts.filter(isObject).flatMap((a) => {
    const name = trimmed(a.provider) && trimmed(a.model) ? modelName(a.provider, a.model) : undefined;
    if (!name) return [];
    const reason =
      (typeof a.reason === "string" && a.reason && a.reason.replace(/_/g, " ")) ||
      (typeof a.code === "string" && a.code) ||
      (typeof a.status === "number" && `HTTP ${a.status}`) ||
      (typeof a.error === "string" && a.error) ||
      "error";
    return [`${name}: ${reason}`];
  });
}

/**
 * The fallback status for a "fallback" or "fallback_cleared" phase, or undefined when
 * the event changes nothing (a model missing, or a fallback to the same model).
 */
export function fallbackStatusOf(data: Record<string, unknown>, phase: "fallback" | "fallback_cleared", now: number): FallbackStatus | undefined {
  const selected = modelName(data.selectedProvider, data.selectedModel) ?? modelName(data.fromProvider, data.fromModel);
  const active = modelName(data.activeProvider, data.activeModel) ?? modelName(data.toProvider, data.toModel);
  if (!selected || !active) return undefined;
  if (phase === "fallback" && selected === active) return undefined;
  const cleared = phase === "fallback_cleared";
  const previous = modelName(data.previousActiveProvider, data.previousActiveModel);
  const reason = (typeof data.reasonSummary === "string" && data.reasonSummary) || (typeof data.reason === "string" && data.reason) || undefined;
  const status: FallbackStatus = {
    phase: cleared ? "cleared" : "active",
    selected,
    active: cleared ? selected : active,
    attempts: attemptsOf(data),
    occurredAt: now,
  };
  if (cleared) {
    const shownPrevious = previous ?? (active !== selected ? active : undefined);
    if (shownPrevious) status.previous = shownPrevious;
  }
  if (reason) status.reason = reason;
  return status;
}
