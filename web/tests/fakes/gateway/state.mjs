// The scenario data that the scripted handlers serve. Each gateway starts from
// a fresh copy; tests change `gateway.state` directly or call `gateway.reset()`.
// Handler files may add fields of their own (keep them JSON-like).

const T0 = Date.UTC(2026, 11, 1, 8, 0, 0);
const hour = 3_600_000;

export function defaultState() {
  return {
    agents: [
      { id: "main", name: "店铺助手", description: "站点运营与商品文案", identity: { name: "店铺助手" } },
      { id: "writer", name: "文案专员", description: "商品描述与营销文案" },
    ],
    defaultAgentId: "main",
    models: [
      { id: "deepseek/deepseek-chat", displayName: "DeepSeek Chat", provider: "deepseek", enabled: true, defaultForRoles: ["owner"] },
      { id: "qwen/qwen-max", displayName: "通义千问 Max", provider: "qwen", enabled: true, defaultForRoles: [] },
    ],
    skills: [
      { skillKey: "product-copy", name: "商品文案", disabled: false, eligible: true, userInvocable: true },
      { skillKey: "seo-audit", name: "SEO 体检", disabled: false, eligible: true, userInvocable: true },
      { skillKey: "order-digest", name: "订单日报", disabled: true, eligible: true, userInvocable: true },
      { skillKey: "internal-sync", name: "内部同步", disabled: false, eligible: true, userInvocable: false },
      { skillKey: "blocked-skill", name: "受限技能", disabled: false, eligible: true, userInvocable: true, blockedByAllowlist: true },
    ],
    /** What "skills.search" finds: matched by id or name, case-insensitive. */
    skillCatalogue: [
      { id: "seo-audit", name: "SEO 体检" },
      { id: "seo-keywords", name: "SEO 关键词挖掘" },
      { id: "product-copy", name: "商品文案" },
      { id: "image-alt", name: "图片 ALT 文本" },
    ],
    sessions: [
      { key: "agent:main:main", label: "", displayName: "", preview: "你好，我是店铺助手", updatedAt: T0 + 3 * hour, agent: "main" },
      { sessionKey: "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001", label: "春季新品文案", preview: "帮我写三条标题", updatedAt: T0 + 5 * hour, agent: "main" },
      { key: "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a002", title: "退货政策整理", preview: "整理退货规则", updatedAt: new Date(T0 + 1 * hour).toISOString(), agent: "main" },
      { key: "agent:writer:direct:7f1c2d3e-0000-4000-8000-00000000a003", displayName: "Listing 优化", preview: "优化 Amazon listing", updatedAt: "not a date", agent: "writer" },
    ],
    /** Checkpoints by session key. */
    checkpoints: {
      "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001": [
        { id: "cp-1", createdAt: T0 + 2 * hour, messageCount: 12, summary: "标题初稿" },
        { id: "cp-2", createdAt: T0 + 4 * hour, messageCount: 20 },
      ],
    },
    /** Counter for the keys of branched sessions. */
    branches: 0,
    /** Chat history records by session key ("chat.history"; "chat.send" appends to it). */
    histories: {},
    /** Edits by session key, as "chat.message-edits.list" lists them: {messageId, content}. */
    messageEdits: {},
    /** Every "chat.feedback" received, in order. */
    feedback: [],
    /** "demo": every "chat.send" is answered with the scripted demo reply (chat-streams.mjs); null: no answer. */
    autoReply: null,
  };
}
