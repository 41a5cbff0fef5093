// How long the first text of a reply took (sessionStorage "openclaw:first-delta-latency", the last 50).

import { storageGet, storageSet } from "../../../../lib/safe-storage";
import type { FirstDelta } from "./chat-events";

export const LATENCY_RECORD_KEY = "openclaw:first-delta-latency";
export const MAX_LATENCY_ENTRIES = 50;

export interface LatencyEntry {
  runId: string;
  latencyMs: number;
  modelId?: string;
  ts: number;
}

/** Logs the first delta of a run and appends it to the record; an unreadable record starts afresh. */
export function recordFirstDelta({ runId, latencyMs, modelId }: FirstDelta, now = Date.now()): void {
  console.info(`[chat.first-delta] runId=${runId} latency=${latencyMs}ms model=${modelId || "?"}`);
  let entries: LatencyEntry[] = [];
  try {
    const value: unknown = JSON.parse(storageGet("session", LATENCY_RECORD_KEY) ?? "[]");
    if (Array.isArray(value)) entries = value as LatencyEntry[];
  } catch {
    entries = [];
  }
  const entry: LatencyEntry = { runId, latencyMs, ts: now };
  if (modelId) entry.modelId = modelId;
  storageSet("session", LATENCY_RECORD_KEY, JSON.stringify([...entries, entry].slice(-MAX_LATENCY_ENTRIES)));
}
