// What the demo's gateway holds: the enterprise's two agents and its store skill (as the
// stand-in platform hands them to the program), the default model, and two earlier
// conversations. Laid over the fake gateway's own starting state; ages count back from `now`.

const MINUTE = 60_000;
const DAY = 24 * 60 * MINUTE;

export function demoGatewayState(now) {
  return {
    agents: [
      { id: "copilot", name: "店铺助理", description: "帮你管理星河贸易的站点、商品和订单", identity: { name: "店铺助理", emoji: "🛍️" } },
      { id: "analyst", name: "数据分析师", description: "读懂销售数据，给出周报和建议", identity: { name: "数据分析师", emoji: "📊" } },
    ],
    defaultAgentId: "copilot",
    models: [
      { id: "deepseek/deepseek-chat", displayName: "DeepSeek Chat", provider: "deepseek", enabled: true, defaultForRoles: ["owner"] },
    ],
    skills: [{ skillKey: "order-digest", name: "订单日报", disabled: false, eligible: true, userInvocable: true }],
    skillCatalogue: [{ id: "order-digest", name: "订单日报" }],
    sessions: [
      { key: "agent:copilot:main", label: "", preview: "你好，我是星河贸易的店铺助理", updatedAt: now - 20 * MINUTE, agent: "copilot" },
      {
        key: "agent:copilot:direct:5a0c1e2f-0000-4000-8000-00000000d001",
        label: "春季茶礼盒上新文案",
        preview: "帮我写三条春日茶礼盒的标题",
        updatedAt: now - 26 * 60 * MINUTE,
        agent: "copilot",
      },
      {
        key: "agent:analyst:direct:5a0c1e2f-0000-4000-8000-00000000d002",
        label: "三月销售周报",
        preview: "汇总上周两家站点的订单",
        updatedAt: now - 3 * 24 * 60 * MINUTE,
        agent: "analyst",
      },
    ],
    checkpoints: {},
    // The agents' own files (the "Agent" tab's editor).
    agentFiles: {
      copilot: {
        "AGENTS.md": "# 店铺助理\n\n- 回复使用简体中文\n- 改价、删商品前先列出清单，等店主确认\n",
        "config/tools.json": '{\n  "allow": ["shop.read", "orders.read", "catalogue.write"]\n}\n',
      },
      analyst: {
        "AGENTS.md": "# 数据分析师\n\n- 周报按站点分节，先结论后数据\n",
      },
    },
    // Today's quota, reset at the next midnight (UTC).
    quota: { dailyTokenUsed: 120_000, dailyTokenLimit: 1_000_000, perUserDailyUsed: 20_000, perUserDailyLimit: 200_000, resetAt: new Date((Math.floor(now / DAY) + 1) * DAY).toISOString() },
    // Every message sent in the demo is answered with the scripted reply: thinking, a tool card, code, a diagram and a table.
    autoReply: "demo",
  };
}
