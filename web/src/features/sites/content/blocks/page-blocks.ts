// The five page blocks styled by the storefront's kpf- classes, offered on every site.

import type { BlockDefinition } from "./block-types";
import { escapeHtml, propText, safeHref } from "./html";

export const pageBlocks: readonly BlockDefinition[] = [
  {
    id: "eyebrow",
    label: "眉标(Eyebrow)",
    description: "小字栏目标签",
    category: "content",
    icon: "TextT",
    color: "#8E3B2F",
    defaultProps: { text: "Sources · The Provenance Charter" },
    traits: [{ name: "text", label: "文字" }],
    renderHtml: (p) => `<div data-gjs-type="eyebrow" class="kpf-lib-kicker">${escapeHtml(p.text)}</div>`,
  },
  {
    id: "heading",
    label: "标题(Heading)",
    description: "页面标题 h1/h2",
    category: "content",
    icon: "TextHOne",
    color: "#2E2820",
    defaultProps: { text: "标题", level: 1 },
    traits: [
      { name: "text", label: "标题" },
      {
        name: "level",
        label: "级别",
        type: "select",
        options: [
          { id: "1", name: "H1" },
          { id: "2", name: "H2" },
        ],
      },
    ],
    renderHtml: (p) => {
      const tag = Number(propText(p.level)) === 2 ? "h2" : "h1";
      return `<${tag} data-gjs-type="heading">${escapeHtml(p.text)}</${tag}>`;
    },
  },
  {
    id: "lead",
    label: "导语(Lead)",
    description: "页首引导段",
    category: "content",
    icon: "Paragraph",
    color: "#5C5344",
    defaultProps: { text: "一段引导文字。" },
    traits: [{ name: "text", label: "导语", type: "textarea" }],
    renderHtml: (p) => `<p data-gjs-type="lead" class="kpf-page-lead">${escapeHtml(p.text)}</p>`,
  },
  {
    id: "content-section",
    label: "内容段(Section)",
    description: "小标题 + 正文",
    category: "content",
    icon: "Article",
    color: "#3E6355",
    defaultProps: { heading: "小标题", body: "正文内容。" },
    traits: [
      { name: "heading", label: "小标题", placeholder: "小标题(可空)" },
      { name: "body", label: "正文", type: "textarea" },
    ],
    renderHtml: (p) => {
      const heading = propText(p.heading);
      const body = propText(p.body);
      return (
        `<section data-gjs-type="content-section" class="kpf-content-sec">` +
        (heading !== "" ? `<h2>${escapeHtml(heading)}</h2>` : "") +
        (body !== "" ? `<p>${escapeHtml(body)}</p>` : "") +
        `</section>`
      );
    },
  },
  {
    id: "kpf-cta",
    label: "行动召唤(铜沼 CTA)",
    description: "主行动按钮(madder,每屏≤1)",
    category: "content",
    icon: "CursorClick",
    color: "#6E2C23",
    defaultProps: { label: "了解更多", href: "/library" },
    traits: [
      { name: "label", label: "按钮文字" },
      { name: "href", label: "链接" },
    ],
    renderHtml: (p) =>
      `<div data-gjs-type="kpf-cta" style="margin-top:32px">` +
      `<a class="kpf-btn kpf-btn-primary" href="${escapeHtml(safeHref(p.href, "#"))}">${escapeHtml(p.label)}</a>` +
      `</div>`,
  },
];
