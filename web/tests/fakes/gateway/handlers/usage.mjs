// The gateway's own accounting: grouped usage, the trend, the last calls and the
// platform cross-check. State lives in `gateway.state.usage` (seeded on first use).

const T0 = Date.UTC(2026, 11, 1, 0, 0, 0);
const hour = 3_600_000;

function seed() {
  const logs = [
    { id: "c1", ts: new Date(T0 + 9 * hour).toISOString(), sessionKey: "agent:main:main", agentId: "main", model: "deepseek/deepseek-chat", inputTokens: 1200, outputTokens: 340, costUsd: 0.0021, latencyMs: 820 },
    { id: "c2", ts: new Date(T0 + 10 * hour).toISOString(), sessionKey: 'agent:writer:direct:"q", x', agentId: "writer", model: "qwen/qwen-max, beta", inputTokens: 800, outputTokens: 610, costUsd: 0.0049, latencyMs: 1430 },
    { id: "c3", ts: new Date(T0 + 11 * hour).toISOString(), sessionKey: "agent:main:main", agentId: "=HYPERLINK(\"x\")", model: "", inputTokens: 0, outputTokens: 0, costUsd: 0 },
  ];
  return {
    rows: {
      agent: [
        { agentId: "main", inputTokens: 600, outputTokens: 200, costUsd: 0.0105, callCount: 12 },
        { agentId: "writer", inputTokens: 300, outputTokens: 100, costUsd: 0.0045, callCount: 5 },
      ],
      model: [{ model: "deepseek/deepseek-chat", inputTokens: 900, outputTokens: 300, costUsd: 0.015, callCount: 17 }],
      provider: [{ provider: "deepseek", inputTokens: 900, outputTokens: 300, costUsd: 0.015, callCount: 17 }, {}],
    },
    points: {
      day: Array.from({ length: 7 }, (_, i) => ({ ts: new Date(T0 - (6 - i) * 24 * hour).toISOString().slice(0, 10), inputTokens: 100 * (i + 1), outputTokens: 40 * ((i * 3) % 5) })),
      hour: [
        { ts: "09:00", inputTokens: 300, outputTokens: 100 },
        { ts: "10:00", inputTokens: 900, outputTokens: 200 },
      ],
    },
    logs,
    audit: { coreTotalTokens: 1165, coreCostUsd: 0.015, coreCallCount: 17 },
  };
}

export const usageOf = (gateway) => (gateway.state.usage ??= seed());

export default function register(gateway) {
  gateway.handle("sessions.usage", (params) => ({ rows: usageOf(gateway).rows[params.groupBy] ?? [] }));
  gateway.handle("sessions.usage.timeseries", (params) => ({ points: usageOf(gateway).points[params.granularity] ?? [] }));
  gateway.handle("sessions.usage.logs", (params) => ({ logs: usageOf(gateway).logs.slice(0, params.limit ?? 100) }));
  gateway.handle("usage.audit-cross-check", () => usageOf(gateway).audit);
}
