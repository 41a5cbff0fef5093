// Pure rules of the page editor: page kinds, the preview address and the block list operations.

import { findBlockDefinition, libraryEntryOf } from "../blocks/block-library";
import { holdsNoNumber, numberFieldFailure } from "../../utils/number-fields";
import type { PageBlock, PropValue } from "../blocks/block-types";

export const PAGE_KINDS = [
  { key: "home", label: "首页" },
  { key: "product", label: "商品详情页" },
  { key: "landing", label: "落地页" },
] as const;

export type PageKind = (typeof PAGE_KINDS)[number]["key"];

export function pageKindLabel(kind: PageKind): string {
  return PAGE_KINDS.find((k) => k.key === kind)?.label ?? kind;
}

/** Template category of a page kind: "pdp" for product pages, else the kind's key. */
export function templateCategory(kind: PageKind): string {
  return kind === "product" ? "pdp" : kind;
}

/**
 * "<base>/<page slug>?preview=1[&v=<version>][&site=<site slug>]". The slug's
 * path segments and the site slug are percent-encoded.
 */
export function previewUrl(base: string, pageSlug: string, options: { version?: number; siteSlug?: string | null } = {}): string {
  const path = pageSlug
    .replace(/^\/+/, "")
    .split("/")
    .map((segment) => encodeURIComponent(segment))
    .join("/");
  let url = `${base.replace(/\/+$/, "")}/${path}?preview=1`;
  if (options.version !== undefined) url += `&v=${options.version}`;
  if (options.siteSlug) url += `&site=${encodeURIComponent(options.siteSlug)}`;
  return url;
}

/** The list with the block inserted at the index (the end when none or out of range). */
export function insertBlock(blocks: readonly PageBlock[], block: PageBlock, index?: number | null): PageBlock[] {
  const at = index === undefined || index === null || index < 0 || index > blocks.length ? blocks.length : index;
  return [...blocks.slice(0, at), block, ...blocks.slice(at)];
}

export function removeBlock(blocks: readonly PageBlock[], id: string): PageBlock[] {
  return blocks.filter((block) => block.id !== id);
}

/** Swaps the block with its neighbour; at either end the list is returned unchanged. */
export function moveBlock(blocks: readonly PageBlock[], id: string, direction: "up" | "down"): readonly PageBlock[] {
  const index = blocks.findIndex((block) => block.id === id);
  const other = direction === "up" ? index - 1 : index + 1;
  if (index < 0 || other < 0 || other >= blocks.length) return blocks;
  const next = [...blocks];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

/** The block with one prop replaced (other props unchanged). */
export function withProp(block: PageBlock, name: string, value: PropValue): PageBlock {
  return { ...block, props: { ...block.props, [name]: value } };
}

export function replaceBlock(blocks: readonly PageBlock[], block: PageBlock): PageBlock[] {
  return blocks.map((b) => (b.id === block.id ? block : b));
}

/** Stored blocks of a template with their `id` keys removed, so every block gets a new id when read. */
export function withoutIds(stored: unknown): unknown[] {
  if (!Array.isArray(stored)) return [];
  return stored.map((entry) => {
    if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return entry;
    const { id: _id, ...rest } = entry as Record<string, unknown>;
    return rest;
  });
}

export const NOT_LOADABLE = "无法加载";
export const EXTENSIONS_LOAD_FAILED = "站点扩展列表加载失败";

/** What the canvas says of a block it cannot show as such: its name and why it cannot be loaded. */
export interface UnloadableBlock {
  label: string;
  reason: string;
}

/**
 * A block whose type has no available definition stays on the canvas, saved as it came; this
 * names it (the library's label where the library knows the type, else the stored type) and
 * says why: the site's extension list did not load (`listFailure`, its words), the extension is
 * not active on the site, or the type is one the library does not know.
 */
export function unloadableBlock(type: string, listFailure: string | null): UnloadableBlock {
  const entry = libraryEntryOf(type);
  if (entry?.extensionId !== undefined) {
    return { label: entry.label, reason: listFailure ?? `所属扩展「${entry.extensionId}」未在本站启用` };
  }
  return { label: type || "—", reason: `未知的模块类型「${type}」` };
}

/** What a stored entry is, in the interface's words. */
function entryKind(value: unknown): string {
  if (value === null) return "空值 null";
  if (Array.isArray(value)) return "列表";
  if (typeof value === "string") return "文本";
  if (typeof value === "number") return "数字";
  if (typeof value === "boolean") return "布尔值";
  return typeof value;
}

/** The card of a stored entry that is no block: named as such, saved back as it came. */
export function unloadableEntry(value: unknown): UnloadableBlock {
  return { label: "无法识别的条目", reason: `页面存储的这一项不是模块（${entryKind(value)}），保存时原样保留` };
}

/** The words of a failed extension list: "站点扩展列表加载失败", with the service's own after a colon. */
export const extensionsFailureText = (message: string): string => (message ? `${EXTENSIONS_LOAD_FAILED}：${message}` : EXTENSIONS_LOAD_FAILED);

/** What a save says while a number field of a block holds a text that is no number. */
export const BLOCK_NUMBER_REFUSED = numberFieldFailure("模块属性");

/**
 * Whether a block the canvas can edit holds, in a number trait, a text that is no number: what
 * the property panel keeps in place of the number while its field cannot read the text. No save
 * sends the blocks then (the field says why), so the last number is never sent in its place.
 */
export function blocksHoldTextForNumber(blocks: readonly PageBlock[], active: readonly string[] | null): boolean {
  return blocks.some((block) => {
    const definition = findBlockDefinition(block.blockType, active);
    return (definition?.traits ?? []).some((trait) => {
      const value = block.props[trait.name];
      return trait.type === "number" && typeof value === "string" && holdsNoNumber(value);
    });
  });
}
