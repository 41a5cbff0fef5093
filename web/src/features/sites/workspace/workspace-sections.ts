// The sections of a site's workspace, in navigation order, with their group headings.

import {
  CreditCard,
  DownloadSimple,
  GearSix,
  Package,
  PencilRuler,
  PuzzlePiece,
  Receipt,
  Robot,
  SealPercent,
  SquaresFour,
  Stack,
  TreeStructure,
  Truck,
  Warehouse,
  type Icon,
} from "@phosphor-icons/react";
import type { WorkspaceKey } from "../stores/active-site-store";

export interface WorkspaceSection {
  key: WorkspaceKey;
  label: string;
  /** Heading of the item's group; null for the two items without one. */
  heading: string | null;
  icon: Icon;
  /** The page fills the content area itself (no padding, no scrolling of the frame's). */
  fills?: boolean;
}

export const workspaceSections: readonly WorkspaceSection[] = [
  { key: "overview", label: "概览", heading: null, icon: SquaresFour },
  { key: "orders", label: "订单", heading: "订单", icon: Receipt },
  { key: "products", label: "商品", heading: "产品", icon: Package },
  { key: "import", label: "商品导入", heading: "产品", icon: DownloadSimple },
  { key: "collections", label: "系列", heading: "产品", icon: Stack },
  { key: "categories", label: "分类", heading: "产品", icon: TreeStructure },
  { key: "inventory", label: "库存", heading: "运营", icon: Warehouse },
  { key: "shipping", label: "配送", heading: "运营", icon: Truck },
  { key: "payments", label: "支付", heading: "运营", icon: CreditCard },
  { key: "promotions", label: "促销", heading: "运营", icon: SealPercent },
  { key: "editor", label: "页面编辑器", heading: "内容与扩展", icon: PencilRuler },
  { key: "copilot", label: "AI 助手", heading: "内容与扩展", icon: Robot, fills: true },
  { key: "marketplace", label: "模板/插件市场", heading: "内容与扩展", icon: PuzzlePiece },
  { key: "settings", label: "设置", heading: null, icon: GearSix },
];

/** The label of a section key; empty for a key that is not a section. */
export function sectionLabel(key: string): string {
  return workspaceSections.find((s) => s.key === key)?.label ?? "";
}

/** Whether the section's page fills the content area itself. */
export function sectionFills(key: string): boolean {
  return workspaceSections.find((s) => s.key === key)?.fills === true;
}

export function isWorkspaceKey(key: string): key is WorkspaceKey {
  return workspaceSections.some((s) => s.key === key);
}

/** Consecutive sections with the same heading, in order. */
export function sectionGroups(): Array<{ heading: string | null; sections: WorkspaceSection[] }> {
  const groups: Array<{ heading: string | null; sections: WorkspaceSection[] }> = [];
  for (const section of workspaceSections) {
    const last = groups[groups.length - 1];
    if (last && last.heading === section.heading && section.heading !== null) last.sections.push(section);
    else groups.push({ heading: section.heading, sections: [section] });
  }
  return groups;
}
