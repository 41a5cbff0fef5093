// The approval queue's rules: one list of tool and plug-in approvals, the
// countdown, and the label of an approval.

import type { ExecApproval, PluginApproval } from "../gateway/catalogue";
import { shortText } from "../gateway-text/text-bounds";

export type Approval = (ExecApproval & { kind: "tool" }) | (PluginApproval & { kind: "plugin" });

/** Tool approvals first, then plug-in approvals, each in reply order. */
export function approvalQueue(tools: ExecApproval[], plugins: PluginApproval[]): Approval[] {
  const valid = (a: unknown) => !!a && typeof a === "object";
  return [
    ...tools.filter(valid).map((a) => ({ ...a, kind: "tool" as const })),
    ...plugins.filter(valid).map((a) => ({ ...a, kind: "plugin" as const })),
  ];
}

/** "<skill>.<tool>" or "<plug-in>.<action>", each part cut on its line. */
export function approvalLabel(approval: Approval): string {
  const part = (value: unknown) => shortText(String(value ?? ""));
  return approval.kind === "plugin" ? `${part(approval.pluginId)}.${part(approval.pluginAction)}` : `${part(approval.skillId)}.${part(approval.toolName)}`;
}

function millisOf(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && value !== "") {
    const ms = new Date(value).getTime();
    return Number.isFinite(ms) ? ms : null;
  }
  return null;
}

/** Whole seconds until `expiresAt` (0 once passed); null without a readable expiry. */
export function secondsLeft(expiresAt: unknown, now: number): number | null {
  const ms = millisOf(expiresAt);
  return ms === null ? null : Math.floor(Math.max(0, ms - now) / 1000);
}

export const URGENT_BELOW_SECONDS = 60;

export function pendingCount(queue: Approval[]): number {
  return queue.filter((a) => a.status === "pending").length;
}
