// Scheduled jobs: normalisation of the gateway's records and the form's rules.

import { describe, expect, it } from "vitest";
import { canSave, jobParams, normaliseJob, runTone, toggledJobParams } from "../../../../src/features/assistant/jobs/cron-jobs";

describe("normaliseJob", () => {
  it.each([
    [
      "object schedule and payload, times from state",
      { id: "a", name: "日报", schedule: { kind: "cron", expr: "0 9 * * *" }, payload: { message: "写日报" }, agentId: "main", state: { lastRunAtMs: Date.UTC(2026, 0, 2), nextRunAtMs: 0 } },
      { id: "a", name: "日报", schedule: "0 9 * * *", prompt: "写日报", agent: "main", enabled: true, lastRunAt: "2026-01-02T00:00:00.000Z" },
    ],
    [
      "text fields win, enabled kept",
      { id: "b", name: "x", schedule: "*/5 * * * *", prompt: "p", payload: "ignored", agent: "writer", agentId: "main", enabled: false, lastRunAt: "2026-01-01T00:00:00Z", nextRunAt: 5 },
      { id: "b", name: "x", schedule: "*/5 * * * *", prompt: "p", agent: "writer", enabled: false, lastRunAt: "2026-01-01T00:00:00Z", nextRunAt: 5 },
    ],
    ["payload as text", { id: "c", payload: "直接文本" }, { id: "c", name: "", schedule: "", prompt: "直接文本", enabled: true }],
    ["nothing but an id", { id: "d", schedule: {}, payload: {} }, { id: "d", name: "", schedule: "", prompt: "", enabled: true }],
  ])("%s", (_name, raw, job) => {
    expect(normaliseJob(raw as never)).toEqual(job);
  });
});

describe("form", () => {
  it.each([
    [{ name: "a", schedule: "0 9 * * *", prompt: "p" }, true],
    [{ name: "   ", schedule: "0 9 * * *", prompt: "p" }, false],
    [{ name: "a", schedule: "  ", prompt: "p" }, false],
    [{ name: "a", schedule: "0 9 * * *", prompt: "\n\t " }, false],
    [{ name: " a ", schedule: " x ", prompt: " p " }, true],
  ])("save possible for %j: %s", (draft, ok) => {
    expect(canSave(draft)).toBe(ok);
  });

  it.each([
    [
      "a job with an agent and run times",
      { id: "a", name: "日报", schedule: "0 9 * * *", prompt: "写日报", agent: "main", enabled: true, lastRunAt: "2026-01-02T00:00:00.000Z", nextRunAt: 5 },
      { id: "a", name: "日报", schedule: "0 9 * * *", prompt: "写日报", agent: "main", enabled: false, lastRunAt: "2026-01-02T00:00:00.000Z", nextRunAt: 5 },
    ],
    ["a paused job without them", { id: "b", name: "", schedule: "", prompt: "", enabled: false }, { id: "b", name: "", schedule: "", prompt: "", enabled: true }],
  ])("pause / resume sends %s as listed with enabled flipped", (_name, job, params) => {
    expect(toggledJobParams(job)).toStrictEqual(params);
  });

  it("sends the texts as typed, without an agent key when it is empty and without an id for a new job", () => {
    expect(jobParams({ name: " n ", schedule: "0 9 * * *", prompt: " p", agent: "", enabled: true })).toEqual({ name: " n ", schedule: "0 9 * * *", prompt: " p", enabled: true });
    expect(Object.keys(jobParams({ id: "j", name: "n", schedule: "s", prompt: "p", agent: "main", enabled: false }))).toEqual(["id", "name", "schedule", "prompt", "agent", "enabled"]);
  });

  it.each([
    ["success", "success"],
    ["failed", "danger"],
    ["running", "warning"],
    [undefined, "warning"],
  ])("run %s is drawn %s", (status, tone) => {
    expect(runTone(status)).toBe(tone);
  });
});
