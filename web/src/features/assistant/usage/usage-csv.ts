// The calls table as CSV: RFC 4180 quoting, and text cells that a spreadsheet
// would take for a formula (= + - @) start with a "'".

import type { UsageLog } from "../gateway/catalogue";

export const CSV_COLUMNS = ["ts", "sessionKey", "agent", "model", "inputTokens", "outputTokens", "costUsd", "latencyMs"] as const;

export function csvField(value: unknown): string {
  if (value === undefined || value === null) return "";
  let text = String(value);
  if (typeof value === "string" && /^[=+\-@]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function usageCsv(logs: UsageLog[]): string {
  const lines = [CSV_COLUMNS.join(",")];
  for (const log of logs) {
    lines.push([log.ts, log.sessionKey, log.agentId, log.model, log.inputTokens, log.outputTokens, log.costUsd, log.latencyMs].map(csvField).join(","));
  }
  return lines.join("\n");
}

export function csvFileName(now: number): string {
  return `openclaw-usage-${now}.csv`;
}
