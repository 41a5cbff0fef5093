// Scheduled jobs: list, add, update, remove, run and run history. State lives in
// `gateway.state.cron` (seeded on first use, so `reset()` brings the seed back).
// Jobs are stored in the gateway's own shape (schedule and payload as objects).

import { GatewayError } from "../server.mjs";

const T0 = Date.UTC(2026, 11, 1, 1, 0, 0);

function seed() {
  return {
    counter: 0,
    jobs: [
      {
        id: "job-daily",
        name: "每日经营日报",
        schedule: { kind: "cron", expr: "0 9 * * *" },
        payload: { kind: "agentTurn", message: "汇总昨天的订单和流量，写成日报" },
        agentId: "main",
        enabled: true,
        state: { lastRunAtMs: T0, nextRunAtMs: T0 + 24 * 3_600_000 },
      },
      { id: "job-stock", name: "库存预警", schedule: "0 * * * *", prompt: "列出库存低于 10 的商品", enabled: false },
    ],
    runs: {
      "job-daily": [
        { id: "run-2", status: "failed", startedAt: new Date(T0).toISOString(), error: "model quota exceeded" },
        { id: "run-1", status: "success", startedAt: new Date(T0 - 24 * 3_600_000).toISOString(), output: "昨日订单 42 笔，销售额 $3,180.00" },
      ],
    },
  };
}

export const cronOf = (gateway) => (gateway.state.cron ??= seed());

/** Five fields of digits, "*", "/", ",", "-" (enough to refuse an obvious typo). */
const CRON = /^\s*(\S+\s+){4}\S+\s*$/;

function findJob(gateway, id) {
  const job = cronOf(gateway).jobs.find((j) => j.id === id);
  if (!job) throw new GatewayError(`job not found: ${id}`, "NOT_FOUND");
  return job;
}

export default function register(gateway) {
  gateway.handle("cron.list", () => ({ jobs: cronOf(gateway).jobs }));

  gateway.handle("cron.add", (params) => {
    if (!CRON.test(String(params.schedule ?? ""))) throw new GatewayError(`invalid cron expression: ${params.schedule}`);
    const cron = cronOf(gateway);
    const job = { ...params, id: `job-${++cron.counter}` };
    cron.jobs.push(job);
    gateway.push("cron", { action: "added", id: job.id });
    return { id: job.id };
  });

  gateway.handle("cron.update", (params) => {
    if ("schedule" in params && !CRON.test(String(params.schedule ?? ""))) throw new GatewayError(`invalid cron expression: ${params.schedule}`);
    const job = findJob(gateway, params.id);
    Object.assign(job, params);
    gateway.push("cron", { action: "updated", id: job.id });
    return { ok: true };
  });

  gateway.handle("cron.remove", (params) => {
    findJob(gateway, params.id);
    const cron = cronOf(gateway);
    cron.jobs = cron.jobs.filter((j) => j.id !== params.id);
    return { ok: true };
  });

  gateway.handle("cron.run", (params) => {
    const job = findJob(gateway, params.id);
    const runs = (cronOf(gateway).runs[job.id] ??= []);
    runs.unshift({ id: `run-${runs.length + 1}`, status: "running", startedAt: new Date(T0 + 3_600_000).toISOString() });
    return { ok: true };
  });

  gateway.handle("cron.runs", (params) => ({ runs: (cronOf(gateway).runs[params.jobId] ?? []).slice(0, params.limit ?? 50) }));
}
