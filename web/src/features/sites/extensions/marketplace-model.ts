// The extension catalogue as the marketplace reads it: install state, next
// action, resource counts and the summary figures.

import { listOf } from "../api/site-records";

export interface ExtensionCatalogueEntry {
  id: string | number;
  name?: string;
  slug?: string;
  description?: string;
  publisher?: string;
  version?: string;
  installed_version?: string | null;
  category?: string;
  icon?: string;
  install_status?: string | null;
  installed?: boolean;
  status?: string | null;
  installed_at?: string | null;
  enabled_at?: string | null;
  disabled_at?: string | null;
  last_error?: string | null;
  permissions?: { rbacScopes?: unknown } | null;
  compatibility?: { targets?: unknown } | null;
  admin_resources?: unknown;
  app_blocks?: unknown;
  app_embeds?: unknown;
  app_block_count?: unknown;
  app_embed_count?: unknown;
}

export type ExtensionAction = "install" | "enable" | "disable" | "retry";
export type ChipColor = "default" | "primary" | "success" | "warning" | "danger";

interface StateRow {
  label: string;
  color: ChipColor;
  next: ExtensionAction;
}

const STATES: Readonly<Record<string, StateRow>> = {
  active: { label: "已启用", color: "success", next: "disable" },
  disabled: { label: "已停用", color: "warning", next: "enable" },
  failed: { label: "失败", color: "danger", next: "retry" },
  pending: { label: "处理中", color: "primary", next: "install" },
  uninstalled: { label: "未安装", color: "default", next: "install" },
};

export const ACTION_LABELS: Readonly<Record<ExtensionAction, string>> = {
  install: "安装",
  enable: "启用",
  disable: "停用",
  retry: "重试",
};

/** Button colour and variant of an action. */
export function actionStyle(action: ExtensionAction): { color: ChipColor; variant: "solid" | "flat" } {
  if (action === "disable") return { color: "warning", variant: "flat" };
  if (action === "retry") return { color: "danger", variant: "solid" };
  return { color: "primary", variant: "solid" };
}

/** `install_status` when non-empty, else "active" for an installed entry, else "uninstalled". */
export function installState(entry: ExtensionCatalogueEntry): string {
  if (typeof entry.install_status === "string" && entry.install_status !== "") return entry.install_status;
  return entry.installed === true ? "active" : "uninstalled";
}

function stateRow(state: string): StateRow {
  return Object.prototype.hasOwnProperty.call(STATES, state) ? STATES[state] : { label: state, color: "default", next: "install" };
}

export const stateLabel = (state: string) => stateRow(state).label;
export const stateColor = (state: string) => stateRow(state).color;
export const nextAction = (state: string) => stateRow(state).next;

const CATEGORY_LABELS: Readonly<Record<string, string>> = {
  analytics: "分析",
  i18n: "国际化",
  marketing: "营销",
  ops: "运营",
  seo: "SEO",
  social: "社交",
};

export function categoryLabel(category: string | undefined): string {
  const key = category ?? "";
  return Object.prototype.hasOwnProperty.call(CATEGORY_LABELS, key) ? CATEGORY_LABELS[key] : key;
}

/** The date part of a timestamp, "—" when absent. */
export function dateText(timestamp: string | null | undefined): string {
  return typeof timestamp === "string" && timestamp !== "" ? timestamp.slice(0, 10) : "—";
}

const textsOf = (value: unknown, key: string): string[] => listOf(value, key).map((v) => String(v));

export const scopesOf = (entry: ExtensionCatalogueEntry) => textsOf(entry.permissions, "rbacScopes");
export const targetsOf = (entry: ExtensionCatalogueEntry) => textsOf(entry.compatibility, "targets");
export const adminResourceCount = (entry: ExtensionCatalogueEntry) => listOf(entry, "admin_resources").length;

function countOr(count: unknown, entry: ExtensionCatalogueEntry, key: string): number {
  return typeof count === "number" && Number.isFinite(count) ? count : listOf(entry, key).length;
}

/** Declared blocks: `app_block_count` when present, else the list's length. */
export const blockCount = (entry: ExtensionCatalogueEntry) => countOr(entry.app_block_count, entry, "app_blocks");
export const embedCount = (entry: ExtensionCatalogueEntry) => countOr(entry.app_embed_count, entry, "app_embeds");

export interface StateCounts {
  active: number;
  disabled: number;
  failed: number;
}

export function stateCounts(entries: readonly ExtensionCatalogueEntry[]): StateCounts {
  const counts: StateCounts = { active: 0, disabled: 0, failed: 0 };
  for (const entry of entries) {
    const state = installState(entry);
    if (state === "active" || state === "disabled" || state === "failed") counts[state] += 1;
  }
  return counts;
}

export interface SummaryTile {
  title: string;
  value: string;
  progress: number;
}

function percent(part: number, whole: number): number {
  return whole === 0 ? 0 : Math.min(100, Math.round((part / whole) * 100));
}

/** "权限暴露", "兼容目标" and "控制台资源" with their progress from 0 to 100. */
export function summaryTiles(entries: readonly ExtensionCatalogueEntry[]): SummaryTile[] {
  const total = entries.length;
  const sum = (f: (e: ExtensionCatalogueEntry) => number) => entries.reduce((acc, e) => acc + f(e), 0);
  const having = (f: (e: ExtensionCatalogueEntry) => number) => entries.filter((e) => f(e) > 0).length;
  const scopeCount = (e: ExtensionCatalogueEntry) => scopesOf(e).length;
  const targetCount = (e: ExtensionCatalogueEntry) => targetsOf(e).length;
  return [
    { title: "权限暴露", value: `${sum(scopeCount)} scopes`, progress: percent(stateCounts(entries).active, total) },
    { title: "兼容目标", value: `${sum(targetCount)} targets`, progress: percent(having(targetCount), total) },
    { title: "控制台资源", value: `${sum(adminResourceCount)} resources`, progress: percent(having(adminResourceCount), total) },
  ];
}
