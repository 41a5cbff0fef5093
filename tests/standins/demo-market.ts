// The enterprise market the demo's assistant stores show: a few skills, digital employees,
// connectors and scheduled-job templates fitting 星河贸易's shops. Fixed values only; the
// enterprise's own store skill (order-digest) is listed as granted.

import type { FakeCatalogue } from "../../web/tests/fakes/platform/catalogue";
import { DEMO_SKILL } from "./demo-data";

export function demoMarketCatalogue(): FakeCatalogue {
  return {
    skillCategories: ["运营", "营销", "数据"],
    skills: [
      { slug: DEMO_SKILL.slug, title: "订单日报", briefIntro: "汇总当天的订单，按状态分组，标出待发货和退款。", coverUrl: "/files/digest.svg", installCount: 86, granted: true, category: "数据" },
      { slug: "listing-copy", title: "商品文案", briefIntro: "按品牌语气写商品标题、卖点和详情，中英双语。", coverUrl: "/files/copy.svg", installCount: 342, granted: false, category: "营销" },
      { slug: "seo-audit", title: "SEO 体检", briefIntro: "检查站点页面的标题、描述和关键词，给出改进清单。", coverUrl: "/files/seo.svg", installCount: 128, granted: false, category: "运营" },
      { slug: "stock-forecast", title: "补货预测", briefIntro: "按近 30 天销量估算各仓库的补货量和时间。", coverUrl: "/files/restock.svg", installCount: 57, granted: false, category: "数据" },
    ] as Array<Record<string, unknown>>,
    skillDetails: {
      [DEMO_SKILL.slug]: { developer: "星河贸易 · 运营组", applicableScenarios: ["汇总今天星河茶铺的订单", "列出还没发货的订单"] },
      "listing-copy": { developer: "KorVEX 官方", applicableScenarios: ["为春日茶礼盒写三条英文标题", "把正山小种的详情改写得更简洁"] },
      "seo-audit": { developer: "KorVEX 官方", applicableScenarios: ["检查星河茶铺首页的 SEO 问题", "列出缺少描述的商品"] },
      "stock-forecast": { developer: "KorVEX 官方", applicableScenarios: ["白瓷品茗杯下周要补多少货？"] },
    } as Record<string, Record<string, unknown>>,
    pendingSkills: [],
    employees: [
      {
        id: "emp-ops",
        title: "店铺运营",
        shortDesc: "每天巡检三家站点，写经营周报，提醒补货。",
        category: "运营",
        installed: false,
        agentTemplateSnapshot: {
          iconUrl: "/files/operations.svg",
          onboardingJson: {
            items: [
              { title: "昨天卖得怎么样", content: "总结昨天星河茶铺和 Xinghe Ceramics 的订单", isScheduled: false },
              { title: "周一早上的周报", content: "每周一 9 点把上周经营情况发给我", isScheduled: true },
            ],
          },
          coreFeatures: [{ title: "经营周报", desc: "每周一整理上周三家站点的经营情况" }, "每日站点巡检"],
        },
      },
      {
        id: "emp-service",
        title: "客服助理",
        shortDesc: "回复海外买家的咨询，整理售后问题。",
        category: "客服",
        installed: true,
        agentTemplateSnapshot: { iconUrl: "/files/service.svg", coreFeatures: ["中英日三语回复", "售后工单整理"] },
      },
      {
        id: "emp-designer",
        title: "页面设计师",
        shortDesc: "按节日和新品改版站点首页的区块。",
        category: "设计",
        installed: false,
        agentTemplateSnapshot: { iconUrl: "/files/designer.svg", coreFeatures: ["首页改版方案", "活动横幅文案"] },
      },
    ] as Array<Record<string, unknown>>,
    connectors: [
      {
        platformId: "dingtalk",
        name: "钉钉",
        description: "在钉钉群里收发消息，把订单提醒推送到客服群。",
        iconUrl: "/files/dingtalk.svg",
        categories: ["办公"],
        capabilityDetail: [{ name: "群消息", desc: "向指定群发送通知" }, { name: "待办", desc: "为同事创建待办" }],
        examplePrompts: ["把今天待发货的订单发到钉钉客服群"],
        skillSlug: "dingtalk-bot",
      },
      {
        platformId: "feishu",
        name: "飞书",
        description: "同步日程，把周报写进飞书文档。",
        iconUrl: "/files/feishu.svg",
        categories: ["办公"],
        capabilityDetail: [{ name: "文档", desc: "新建和更新飞书文档" }],
        examplePrompts: ["把上周的销售周报写进飞书文档"],
      },
      {
        platformId: "shopify",
        name: "Shopify",
        description: "导入 Shopify 店铺的商品和订单。",
        iconUrl: "/files/shopify.svg",
        categories: ["电商"],
        capabilityDetail: [{ name: "商品同步", desc: "把 Shopify 商品导入站点" }],
        examplePrompts: ["对比 Shopify 店和星河茶铺的上周销量"],
      },
    ] as Array<Record<string, unknown>>,
    cronTemplates: [
      { id: "daily-orders", title: "每日订单日报", description: "每天早上 9 点汇总昨天的订单与退款", cronExpr: "0 9 * * *", payloadMessage: "汇总昨天三家站点的订单、退款和热销商品，写成日报" },
      { id: "stock-watch", title: "库存预警", description: "每天下午检查低库存商品", cronExpr: "0 15 * * *", payloadMessage: "列出各仓库存低于 10 件的商品，并估算补货量" },
      { id: "weekly-report", title: "经营周报", description: "每周一上午整理上周经营情况", cronExpr: "0 10 * * 1", payloadMessage: "整理上周的销售额、订单数和转化率，和前一周对比" },
    ] as Array<Record<string, unknown>>,
    // The providers come from the enterprise routes (core-service.ts), which answer first.
    llmProviders: [] as Array<Record<string, unknown>>,
  };
}
