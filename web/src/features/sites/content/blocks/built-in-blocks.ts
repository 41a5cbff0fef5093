// The nine built-in blocks: inline-styled markup with a fixed text for every empty prop.

import type { BlockDefinition, BlockProps } from "./block-types";
import { countProp, cssUrl, escapeHtml, propOr, safeColor, safeHref, safeImageUrl, style } from "./html";

/** Upper bounds of the repeated tiles and cards, so a stray huge number cannot stall the renderer. */
export const MAX_RENDERED_ITEMS = 100;
const MAX_COLUMNS = 12;

const text = (value: unknown, fallback: string) => escapeHtml(propOr(value, fallback));

function renderHero(p: BlockProps): string {
  const image = safeImageUrl(p.bg_image);
  return (
    `<div data-gjs-type="hero" style="${style(
      "padding:60px 24px",
      "text-align:center",
      `background:${image ? `${cssUrl(image)} center/cover` : "#f0f4f8"}`,
    )}">` +
    `<h1 style="${style("font-size:2.5rem", "margin:0", `color:${image ? "#fff" : "#111"}`)}">${text(p.heading, "标题文字")}</h1>` +
    `<p style="${style("font-size:1.125rem", `color:${image ? "rgba(255,255,255,0.8)" : "#666"}`, "margin:8px 0 24px")}">${text(p.subheading, "副标题")}</p>` +
    `<a href="${escapeHtml(safeHref(p.cta_link, "/products"))}" style="${style(
      "display:inline-block",
      "padding:12px 32px",
      "background:#111",
      "color:#fff",
      "border-radius:6px",
      "text-decoration:none",
    )}">${text(p.cta_text, "立即探索")}</a>` +
    `</div>`
  );
}

function renderProductGrid(p: BlockProps): string {
  const columns = countProp(p.columns, 4, MAX_COLUMNS);
  const tiles = countProp(p.limit, 4, MAX_RENDERED_ITEMS);
  let grid = "";
  for (let i = 1; i <= tiles; i += 1) {
    grid += `<div style="${style("background:#f5f5f5", "border-radius:8px", "padding:16px", "text-align:center", "min-height:160px")}">商品 ${i}</div>`;
  }
  return (
    `<div data-gjs-type="productGrid" style="${style("padding:40px 24px")}">` +
    `<h2 style="${style("font-size:1.5rem", "margin:0 0 16px")}">${text(p.heading, "精选商品")}</h2>` +
    `<div style="${style("display:grid", `grid-template-columns:repeat(${columns}, 1fr)`, "gap:16px")}">${grid}</div>` +
    `</div>`
  );
}

function renderRichText(p: BlockProps): string {
  return (
    `<div data-gjs-type="richText" style="${style("padding:40px 24px", "max-width:800px", "margin:0 auto")}">` +
    `<p style="${style("font-size:1rem", "line-height:1.75", "color:#333")}">${text(p.content, "在此输入富文本内容...")}</p>` +
    `</div>`
  );
}

function renderAplus(p: BlockProps): string {
  const sideBySide = p.layout !== "image-top";
  const image = safeImageUrl(p.image);
  return (
    `<div data-gjs-type="aplus" style="${style(
      "padding:40px 24px",
      `display:${sideBySide ? "flex" : "block"}`,
      "gap:32px",
      "align-items:center",
    )}">` +
    `<div style="${style(sideBySide && "flex:1")}">` +
    `<div style="${style(
      "background:#e8e8e8",
      "border-radius:12px",
      "min-height:200px",
      "display:flex",
      "align-items:center",
      "justify-content:center",
      image && `background:#e8e8e8 ${cssUrl(image)} center/cover`,
    )}">${image ? "" : "📷 图片"}</div>` +
    `</div>` +
    `<div style="${style(sideBySide ? "flex:1" : "margin-top:24px")}">` +
    `<h3 style="${style("font-size:1.5rem", "margin:0 0 12px")}">${text(p.heading, "品牌故事")}</h3>` +
    `<p style="${style("font-size:1rem", "line-height:1.75", "color:#555")}">${text(p.text, "描述文本...")}</p>` +
    `</div>` +
    `</div>`
  );
}

function renderCta(p: BlockProps): string {
  return (
    `<div data-gjs-type="cta" style="${style(
      "padding:48px 24px",
      "text-align:center",
      `background:${safeColor(p.bg_color, "#111")}`,
      "color:#fff",
      "border-radius:12px",
      "margin:24px",
    )}">` +
    `<h2 style="${style("font-size:2rem", "margin:0 0 8px")}">${text(p.heading, "限时优惠")}</h2>` +
    `<p style="${style("font-size:1rem", "opacity:0.8", "margin:0 0 24px")}">${text(p.subtext, "促销描述")}</p>` +
    `<a href="${escapeHtml(safeHref(p.button_link, "/products"))}" style="${style(
      "display:inline-block",
      "padding:14px 40px",
      "background:#fff",
      "color:#111",
      "border-radius:8px",
      "text-decoration:none",
      "font-weight:600",
    )}">${text(p.button_text, "立即抢购")}</a>` +
    `</div>`
  );
}

function renderReviews(p: BlockProps): string {
  const count = countProp(p.count, 3, MAX_RENDERED_ITEMS);
  let cards = "";
  for (let i = 1; i <= count; i += 1) {
    cards +=
      `<div style="${style("background:#fafafa", "border-radius:12px", "padding:20px")}">` +
      `<div style="${style("display:flex", "align-items:center", "gap:8px", "margin-bottom:8px")}">` +
      `<div style="${style("width:32px", "height:32px", "border-radius:50%", "background:#ddd")}"></div>` +
      `<span style="${style("font-weight:500")}">用户 ${i}</span>` +
      `<span style="${style("color:#f59e0b")}">★★★★★</span>` +
      `</div>` +
      `<p style="${style("margin:0", "font-size:0.875rem", "color:#555")}">产品质量非常好，物流速度也很快，推荐购买！</p>` +
      `</div>`;
  }
  return (
    `<div data-gjs-type="reviews" style="${style("padding:40px 24px")}">` +
    `<h2 style="${style("font-size:1.5rem", "margin:0 0 16px")}">${text(p.heading, "用户评价")}</h2>` +
    `<div style="${style("display:grid", `grid-template-columns:repeat(${Math.min(count, 3)}, 1fr)`, "gap:16px")}">${cards}</div>` +
    `</div>`
  );
}

function renderBrandStory(p: BlockProps): string {
  const image = safeImageUrl(p.bg_image);
  return (
    `<div data-gjs-type="brandStory" style="${style(
      "padding:60px 24px",
      "text-align:center",
      `background:${image ? `${cssUrl(image)} center/cover` : "linear-gradient(135deg, #667eea 0%, #764ba2 100%)"}`,
      "color:#fff",
      "border-radius:16px",
      "margin:24px",
    )}">` +
    `<h2 style="${style("font-size:2rem", "margin:0 0 16px")}">${text(p.heading, "我们的故事")}</h2>` +
    `<p style="${style("font-size:1.125rem", "max-width:600px", "margin:0 auto", "line-height:1.8", "opacity:0.9")}">${text(p.text, "品牌故事...")}</p>` +
    `</div>`
  );
}

function renderAiWidget(p: BlockProps): string {
  return (
    `<div data-gjs-type="aiWidget" style="${style(
      "padding:24px",
      "max-width:400px",
      "margin:24px auto",
      "background:#f8fafc",
      "border-radius:16px",
      "border:1px solid #e2e8f0",
    )}">` +
    `<div style="${style("display:flex", "align-items:center", "gap:8px", "margin-bottom:12px")}">` +
    `<div style="${style(
      "width:32px",
      "height:32px",
      "border-radius:50%",
      "background:linear-gradient(135deg, #06b6d4, #8b5cf6)",
      "display:flex",
      "align-items:center",
      "justify-content:center",
      "color:#fff",
      "font-size:14px",
    )}">🤖</div>` +
    `<span style="${style("font-weight:600")}">${text(p.title, "AI 智能导购")}</span>` +
    `</div>` +
    `<div style="${style(
      "background:#fff",
      "border-radius:12px",
      "padding:12px 16px",
      "border:1px solid #e2e8f0",
      "color:#94a3b8",
      "font-size:0.875rem",
    )}">${text(p.placeholder, "有什么可以帮您？")}</div>` +
    `</div>`
  );
}

function renderAdSlot(p: BlockProps): string {
  return (
    `<div data-gjs-type="adSlot" style="${style(
      "padding:24px",
      "max-width:960px",
      "margin:24px auto",
      "background:#fafafa",
      "border-radius:16px",
      "border:1px solid #e5e7eb",
      "overflow:hidden",
    )}">` +
    `<div style="${style(
      "display:flex",
      "justify-content:space-between",
      "align-items:center",
      "border-bottom:1px solid #f0f0f0",
      "padding-bottom:12px",
      "margin-bottom:16px",
    )}">` +
    `<span style="${style("font-size:12px", "font-weight:600", "color:#6b7280")}">📣 Sponsored</span>` +
    `<span style="${style("font-family:monospace", "font-size:11px", "color:#9ca3af")}">${text(p.placement_id, "未配置")}</span>` +
    `</div>` +
    `<div style="${style("min-height:90px", "display:flex", "flex-direction:column", "align-items:center", "justify-content:center", "text-align:center")}">` +
    `<p style="${style("font-size:15px", "font-weight:600", "color:#374151", "margin:0")}">${text(p.fallback_text, "品牌合作位")}</p>` +
    `<p style="${style("font-size:12px", "color:#9ca3af", "margin:4px 0 0")}">KorVEX Monetization · ${text(p.format, "banner")}</p>` +
    `</div>` +
    `</div>`
  );
}

export const builtInBlocks: readonly BlockDefinition[] = [
  {
    id: "hero",
    label: "Hero Banner",
    description: "大图标语 + CTA 按钮",
    category: "content",
    icon: "Image",
    color: "#42B238",
    defaultProps: {
      heading: "标题文字",
      subheading: "副标题描述",
      cta_text: "立即探索",
      cta_link: "/products",
      bg_image: "",
      style: "fullwidth",
    },
    traits: [
      { name: "heading", label: "标题" },
      { name: "subheading", label: "副标题" },
      { name: "cta_text", label: "按钮文字" },
      { name: "cta_link", label: "按钮链接" },
      { name: "bg_image", label: "背景图 URL" },
      {
        name: "style",
        label: "样式",
        type: "select",
        options: [
          { id: "fullwidth", name: "全宽" },
          { id: "split", name: "分栏" },
          { id: "center", name: "居中" },
        ],
      },
    ],
    renderHtml: renderHero,
  },
  {
    id: "productGrid",
    label: "商品网格",
    description: "2~4 列 SKU 展示",
    category: "commerce",
    icon: "GridFour",
    color: "#8b5cf6",
    defaultProps: { heading: "精选商品", collection_id: "", category_id: "", limit: 12, columns: "4" },
    traits: [
      { name: "heading", label: "标题" },
      { name: "collection_id", label: "系列 ID", placeholder: "留空展示全部" },
      { name: "category_id", label: "分类 ID", placeholder: "留空不限分类" },
      { name: "limit", label: "数量上限", type: "number" },
      {
        name: "columns",
        label: "列数",
        type: "select",
        options: [
          { id: "2", name: "2 列" },
          { id: "3", name: "3 列" },
          { id: "4", name: "4 列" },
        ],
      },
    ],
    renderHtml: renderProductGrid,
  },
  {
    id: "richText",
    label: "富文本",
    description: "Markdown 图文混排",
    category: "content",
    icon: "TextAa",
    color: "#f59e0b",
    defaultProps: { content: "在此输入富文本内容..." },
    traits: [{ name: "content", label: "内容", type: "textarea" }],
    renderHtml: renderRichText,
  },
  {
    id: "aplus",
    label: "A+ 图文",
    description: "品牌故事模块化",
    category: "content",
    icon: "ArticleMedium",
    color: "#42B238",
    defaultProps: { heading: "品牌故事", image: "", text: "我们致力于打造最优质的产品体验...", layout: "image-left" },
    traits: [
      { name: "heading", label: "标题" },
      { name: "image", label: "图片 URL" },
      { name: "text", label: "描述文本", type: "textarea" },
      {
        name: "layout",
        label: "布局",
        type: "select",
        options: [
          { id: "image-left", name: "图左文右" },
          { id: "image-right", name: "图右文左" },
          { id: "image-top", name: "图上文下" },
        ],
      },
    ],
    renderHtml: renderAplus,
  },
  {
    id: "cta",
    label: "CTA 行动区",
    description: "按钮 + 促销文案",
    category: "interactive",
    icon: "Megaphone",
    color: "#ef4444",
    defaultProps: {
      heading: "限时优惠",
      subtext: "全场商品 8 折起，立即选购",
      button_text: "立即抢购",
      button_link: "/products",
      bg_color: "#111",
    },
    traits: [
      { name: "heading", label: "标题" },
      { name: "subtext", label: "副文案" },
      { name: "button_text", label: "按钮文字" },
      { name: "button_link", label: "按钮链接" },
      { name: "bg_color", label: "背景色" },
    ],
    renderHtml: renderCta,
  },
  {
    id: "reviews",
    label: "评价展示",
    description: "星级 + 用户头像",
    category: "interactive",
    icon: "Star",
    color: "#eab308",
    defaultProps: { heading: "用户评价", count: 3 },
    traits: [
      { name: "heading", label: "标题" },
      { name: "count", label: "展示数量", type: "number" },
    ],
    renderHtml: renderReviews,
  },
  {
    id: "brandStory",
    label: "品牌故事",
    description: "模版品牌介绍",
    category: "content",
    icon: "BookOpen",
    color: "#a855f7",
    defaultProps: { heading: "我们的故事", text: "从创立之初，我们就坚持...", bg_image: "" },
    traits: [
      { name: "heading", label: "标题" },
      { name: "text", label: "品牌故事", type: "textarea" },
      { name: "bg_image", label: "背景图 URL" },
    ],
    renderHtml: renderBrandStory,
  },
  {
    id: "aiWidget",
    label: "AI 导购 Widget",
    description: "消费者实时问答",
    category: "interactive",
    icon: "Robot",
    color: "#06b6d4",
    defaultProps: { title: "AI 智能导购", placeholder: "有什么可以帮您？", position: "bottom-right" },
    traits: [
      { name: "title", label: "标题" },
      { name: "placeholder", label: "输入提示" },
      {
        name: "position",
        label: "位置",
        type: "select",
        options: [
          { id: "bottom-right", name: "右下角" },
          { id: "bottom-left", name: "左下角" },
          { id: "inline", name: "嵌入页面" },
        ],
      },
    ],
    renderHtml: renderAiWidget,
  },
  {
    id: "adSlot",
    label: "广告位",
    description: "变现广告位(monetization 记账)",
    category: "interactive",
    icon: "Megaphone",
    color: "#f97316",
    defaultProps: { placement_id: "", format: "banner", fallback_text: "" },
    traits: [
      { name: "placement_id", label: "广告位 ID", placeholder: "monetization placement_id" },
      {
        name: "format",
        label: "格式",
        type: "select",
        options: [
          { id: "banner", name: "横幅 Banner" },
          { id: "native", name: "原生 Native" },
          { id: "sidebar", name: "侧边 Sidebar" },
        ],
      },
      { name: "fallback_text", label: "占位文案", placeholder: "品牌合作位" },
    ],
    renderHtml: renderAdSlot,
  },
];
