// Scheduled jobs as the view shows and sends them: the gateway's records
// normalised, the form's record, and its save rule.

import type { CronJobInput, CronJobRecord, CronJobUpdate } from "../gateway/catalogue";

export interface CronJob {
  id: string;
  name: string;
  schedule: string;
  prompt: string;
  agent?: string;
  enabled: boolean;
  lastRunAt?: string | number;
  nextRunAt?: string | number;
}

/** What the form edits; `id` only for a job that exists. */
export interface JobDraft {
  id?: string;
  name: string;
  schedule: string;
  prompt: string;
  agent: string;
  enabled: boolean;
}

export interface RunRecord {
  id?: string;
  status?: string;
  startedAt?: string | number;
  error?: string;
  output?: string;
}

export const SCHEDULE_PRESETS: ReadonlyArray<{ label: string; expr: string }> = [
  { label: "每天 9 点", expr: "0 9 * * *" },
  { label: "每周一 9 点", expr: "0 9 * * 1" },
  { label: "每月 1 号 9 点", expr: "0 9 1 * *" },
  { label: "每小时整点", expr: "0 * * * *" },
  { label: "每 5 分钟", expr: "*/5 * * * *" },
];

export const DEFAULT_SCHEDULE = "0 9 * * *";

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

function instant(given: unknown, ms: unknown): string | number | undefined {
  if (typeof given === "string" || typeof given === "number") return given;
  return typeof ms === "number" && ms !== 0 && Number.isFinite(ms) ? new Date(ms).toISOString() : undefined;
}

export function normaliseJob(raw: CronJobRecord): CronJob {
  const schedule = text(raw.schedule) ?? (raw.schedule && typeof raw.schedule === "object" ? text(raw.schedule.expr) : undefined) ?? "";
  const prompt =
    text(raw.prompt) ?? text(raw.payload) ?? (raw.payload && typeof raw.payload === "object" ? text(raw.payload.message) : undefined) ?? "";
  const agent = text(raw.agent) ?? text(raw.agentId);
  const job: CronJob = {
    id: String(raw.id),
    name: text(raw.name) ?? "",
    schedule,
    prompt,
    enabled: typeof raw.enabled === "boolean" ? raw.enabled : true,
  };
  if (agent !== undefined) job.agent = agent;
  const lastRunAt = instant(raw.lastRunAt, raw.state?.lastRunAtMs);
  const nextRunAt = instant(raw.nextRunAt, raw.state?.nextRunAtMs);
  if (lastRunAt !== undefined) job.lastRunAt = lastRunAt;
  if (nextRunAt !== undefined) job.nextRunAt = nextRunAt;
  return job;
}

/** Save is possible once name, expression and prompt each hold a non-blank character. */
export function canSave(draft: Pick<JobDraft, "name" | "schedule" | "prompt">): boolean {
  return [draft.name, draft.schedule, draft.prompt].every((value) => value.trim() !== "");
}

/** The parameters of "cron.add" (no `id`) or "cron.update" from the form: texts as typed, no `agent` key when it is empty. */
export function jobParams(draft: JobDraft): CronJobInput | CronJobUpdate {
  const agent = draft.agent !== "" ? { agent: draft.agent } : {};
  const job: CronJobInput = { name: draft.name, schedule: draft.schedule, prompt: draft.prompt, ...agent, enabled: draft.enabled };
  return draft.id !== undefined ? { id: draft.id, ...job } : job;
}

/** The parameters of "cron.update" from the pause / resume switch: the job as listed (run times too), `enabled` flipped. */
export const toggledJobParams = (job: CronJob): CronJobUpdate => ({ ...job, enabled: !job.enabled });

export function draftOfJob(job: CronJob): JobDraft {
  return { id: job.id, name: job.name, schedule: job.schedule, prompt: job.prompt, agent: job.agent ?? "", enabled: job.enabled };
}

export function emptyDraft(): JobDraft {
  return { name: "", schedule: DEFAULT_SCHEDULE, prompt: "", agent: "", enabled: true };
}

/** Dot colour of a run: green for success, red for failed, amber for anything else. */
export function runTone(status: unknown): "success" | "danger" | "warning" {
  return status === "success" ? "success" : status === "failed" ? "danger" : "warning";
}
