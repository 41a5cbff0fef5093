// The gateway's configuration and its schema. State lives in `gateway.state.config`
// (seeded on first use); "config.set" replaces the configuration and records what came.

function seed() {
  return {
    current: {
      defaultModel: "deepseek/deepseek-chat",
      maxConcurrentRuns: 4,
      sandbox: true,
      workspace: "~/.korvex/workspace",
      webhookSecret: "whsec-live-0123456789",
      gateway: { port: 18789, bind: "loopback" },
    },
    schema: {
      type: "object",
      properties: {
        defaultModel: { type: "string", enum: ["deepseek/deepseek-chat", "qwen/qwen-max"], description: "默认模型" },
        maxConcurrentRuns: { type: "number", description: "同时运行的任务数" },
        sandbox: { type: "boolean", description: "在沙箱中执行工具" },
        workspace: { type: "string", description: "工作目录" },
        webhookSecret: { type: "string", description: "回调签名密钥" },
        gateway: { type: "object", description: "网关监听设置" },
        llmProviders: { type: "object", description: "由平台治理" },
      },
    },
    sets: [],
  };
}

export const configOf = (gateway) => (gateway.state.config ??= seed());

export default function register(gateway) {
  gateway.handle("config.get", () => ({ config: configOf(gateway).current }));
  gateway.handle("config.schema", () => configOf(gateway).schema);
  gateway.handle("config.set", (params) => {
    const state = configOf(gateway);
    state.sets.push(params.config);
    state.current = params.config;
    return { ok: true };
  });
}
