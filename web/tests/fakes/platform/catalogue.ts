// The scenario data of the fake enterprise platform's market: fixed values only.

export function defaultCatalogue() {
  return {
    skillCategories: ["运营", "营销", "数据"],
    skills: [
      { slug: "seo-audit", title: "SEO 体检", briefIntro: "检查店铺页面的标题、描述和关键词，给出改进清单。", coverUrl: "/files/seo.svg", installCount: 128, granted: false, category: "运营" },
      { slug: "product-copy", title: "商品文案", briefIntro: "按品牌语气写商品标题、卖点和详情描述。", coverUrl: "/files/copy.svg", installCount: 342, granted: true, category: "营销" },
      { slug: "order/digest", title: "订单日报", briefIntro: "每天汇总订单、退款和热销商品。", coverUrl: "", installCount: 0, granted: false, category: "数据" },
    ] as Array<Record<string, unknown>>,
    skillDetails: {
      "seo-audit": { developer: "KorVEX 官方", applicableScenarios: ["帮我检查首页的 SEO 问题", "列出缺少描述的商品"] },
      "product-copy": { developer: "KorVEX 官方", applicableScenarios: ["为春季新品写三条标题"] },
      "order/digest": { developer: "数据组", applicableScenarios: [] },
    } as Record<string, Record<string, unknown>>,
    /** Skill slugs whose install waits for an administrator. */
    pendingSkills: [] as string[],
    employees: [
      {
        id: "emp-ops",
        title: "运营专员",
        shortDesc: "盯店铺数据，写周报，提醒库存。",
        category: "运营",
        installed: false,
        agentTemplateSnapshot: {
          iconUrl: "/files/ops.svg",
          coreFeatures: ["每日数据巡检", { title: "周报", desc: "每周一自动整理上周经营情况" }],
          onboardingJson: { items: [{ title: "看看昨天的订单", content: "总结昨天的订单情况", isScheduled: false }, { title: "每周一发周报", content: "每周一 9 点发送经营周报", isScheduled: true }] },
        },
      },
      { id: "emp-cs", title: "客服助理", shortDesc: "回复买家咨询，整理售后问题。", category: "客服", installed: true },
      { id: "emp-seo", title: "SEO Expert", shortDesc: "Keyword research and listing optimisation.", category: "运营", installed: false },
    ] as Array<Record<string, unknown>>,
    connectors: [
      { platformId: "feishu", name: "飞书", description: "在飞书群里收发消息、同步日程。", iconUrl: "/files/feishu.svg", categories: ["办公"], capabilityDetail: [{ name: "发送消息", desc: "向指定群发送通知" }], examplePrompts: ["把今天的订单汇总发到运营群"], skillSlug: "feishu-bot" },
      { platformId: "shopify/plus", name: "Shopify Plus", description: "同步商品和订单。", iconUrl: "https://cdn.example.test/shopify.png", categories: ["电商", "办公"], capabilityDetail: [], examplePrompts: [] },
    ] as Array<Record<string, unknown>>,
    cronTemplates: [
      { id: "daily-report", title: "每日经营日报", description: "每天早上汇总昨日订单与流量", cronExpr: "0 9 * * *", payloadMessage: "汇总昨天的订单、流量和转化率，写成日报" },
      { id: "stock-watch", title: "库存预警", description: "每小时检查低库存商品", cronExpr: "0 * * * *", payloadMessage: "列出库存低于 10 的商品" },
    ] as Array<Record<string, unknown>>,
    llmProviders: [
      { id: "deepseek", provider: "DeepSeek", model: "deepseek-chat", enabled: true },
      { id: "qwen", provider: "通义千问", model: "qwen-max", enabled: false },
    ] as Array<Record<string, unknown>>,
  };
}

export type FakeCatalogue = ReturnType<typeof defaultCatalogue>;
