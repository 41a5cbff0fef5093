// The demo's data: one company with two users, a user of a second company, the enterprise's
// assistant set-up, a few notifications and a release train that offers an upgrade. Plain values
// (the notifications' ages aside), so every run shows the same screens.

import type { FakeUser } from "../../web/tests/fakes/core/server";

export const DEMO_COMPANY = "星河贸易";
export const DEMO_PASSWORD = "korvex-demo";
export const DEMO_ENTERPRISE_ID = "ent-xinghe";

/** Signs in and may use the site product. */
export const DEMO_USER: FakeUser = {
  company: DEMO_COMPANY,
  username: "linxia",
  password: DEMO_PASSWORD,
  sub: "u-linxia",
  orgId: DEMO_ENTERPRISE_ID,
  scopes: ["launcher:site:read"],
  access: "allow",
  email: "linxia@xinghe.example",
  nickname: "林夏",
};

/** Signs in, but the platform has not granted them the site product: the refusal screen. */
export const DEMO_GUEST: FakeUser = {
  company: DEMO_COMPANY,
  username: "zhouming",
  password: DEMO_PASSWORD,
  sub: "u-zhouming",
  orgId: DEMO_ENTERPRISE_ID,
  scopes: ["launcher:site:read"],
  access: "deny",
  email: "zhouming@xinghe.example",
  nickname: "周明",
};

/** A user of another enterprise who may use the site product: a second user of the same computer. */
export const DEMO_OTHER_USER: FakeUser = {
  company: "云帆科技",
  username: "chenyu",
  password: DEMO_PASSWORD,
  sub: "u-chenyu",
  orgId: "ent-yunfan",
  scopes: ["launcher:site:read"],
  access: "allow",
  email: "chenyu@yunfan.example",
  nickname: "陈雨",
};

export const DEMO_USERS: FakeUser[] = [DEMO_USER, DEMO_GUEST, DEMO_OTHER_USER];

/** The user key the desktop program derives for a user: "<sub>:<enterprise id>". */
export const userKeyOf = (user: FakeUser) => `${user.sub}:${user.orgId}`;

export const DEMO_PROFILE = {
  id: DEMO_USER.sub,
  username: DEMO_USER.username,
  displayName: DEMO_USER.nickname,
  nickname: DEMO_USER.nickname,
  email: DEMO_USER.email,
  avatarUrl: null,
  enterpriseId: DEMO_ENTERPRISE_ID,
  enterpriseName: DEMO_COMPANY,
};

/** The version the platform publishes; newer than the program, so the update pill shows. */
export const DEMO_RELEASE_TRAIN = {
  train: "2026.03-stable",
  components: [
    { component: "site", componentType: "desktop", version: "0.2.0", minVersion: "0.1.0", enforcement: "recommended" },
    { component: "site-service", componentType: "service", version: "2.4.1" },
  ],
};

const NOTIFICATIONS = [
  {
    id: "n-1004",
    title: "新订单 #1003 待发货",
    body: "星河茶铺：白瓷品茗杯（六只装）等 3 件商品，收货人 Sophie Martin（法国）。请在 48 小时内发货。",
    category: "order",
    severity: "info",
    isRead: false,
    ageMinutes: 35,
  },
  {
    id: "n-1003",
    title: "库存预警：白瓷品茗杯",
    body: "「白瓷品茗杯（六只装）」在杭州仓的库存只剩 3 件。",
    category: "products",
    severity: "warning",
    isRead: false,
    ageMinutes: 4 * 60 + 10,
  },
  {
    id: "n-1002",
    title: "AI 助手已更新",
    body: "企业管理员为「店铺助理」新增了技能「订单日报」。",
    category: "openclaw",
    severity: "info",
    isRead: false,
    ageMinutes: 26 * 60,
  },
  {
    id: "n-1001",
    title: "平台维护通知",
    body: "本周六 02:00–04:00 平台例行维护，期间站点后台只读。",
    category: "platform",
    severity: "info",
    isRead: true,
    ageMinutes: 3 * 24 * 60,
  },
];

/**
 * The notifications, dated back from `now`: the bell shows them as minutes, hours and days
 * old, as a user would see them (the only demo data that moves with the clock).
 */
export function demoNotifications(now: number) {
  return NOTIFICATIONS.map(({ ageMinutes, ...record }) => ({
    ...record,
    createdAt: new Date(now - ageMinutes * 60_000).toISOString(),
  }));
}

// ---- The enterprise's assistant set-up (what the desktop program fetches before a gateway start)

/** Version of the gateway runtime the platform offers. */
export const DEMO_RUNTIME_VERSION = "2026.10.2";

export const DEMO_DEFAULT_LLM = { provider: "deepseek", model: "deepseek-chat" };

export const DEMO_AGENTS = {
  default: "copilot",
  agents: [
    {
      id: "copilot",
      name: "店铺助理",
      description: "帮你管理星河贸易的站点、商品和订单。",
      emoji: "🛍️",
      color: "#6366f1",
      vibe: "细致、可靠、说话简洁",
      workspace: {
        soulMd: "# 店铺助理\n\n你是星河贸易的店铺助理，回答简洁，先给结论。\n",
        agentsMd: "# 工作方式\n\n- 涉及订单和库存时先查询再回答。\n",
        userMd: "# 用户\n\n林夏，星河贸易电商运营。\n",
      },
      config: { model: "deepseek/deepseek-chat" },
      source: "enterprise",
      grantedVia: "role",
    },
    {
      id: "analyst",
      name: "数据分析师",
      description: "读懂销售数据，给出周报和建议。",
      emoji: "📊",
      color: "#0ea5e9",
      vibe: "严谨、用数据说话",
      workspace: {
        soulMd: "# 数据分析师\n\n你分析星河贸易的销售数据，用表格给出结论。\n",
      },
      source: "enterprise",
      grantedVia: "role",
    },
  ],
};

export const DEMO_SKILL = {
  slug: "order-digest",
  files: {
    "SKILL.md":
      "---\nname: order-digest\ndescription: 汇总当天的订单，按状态分组。\n---\n\n# 订单日报\n\n读取站点当天的订单并按状态汇总。\n",
  },
};

export const DEMO_CHANNELS = {
  channels: [
    {
      id: "ch-dingtalk-service",
      platform: "dingtalk",
      accountId: "ding-xinghe-service",
      // A stand-in value: the demo platform has no real channel credentials.
      appSecret: "demo-app-secret",
      agentId: "copilot",
      displayName: "钉钉客服群",
      connectionMode: "websocket",
      isDefault: true,
      accessPolicy: "whitelist",
      allowList: ["linxia"],
    },
  ],
};
