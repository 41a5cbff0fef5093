// Notification records, categories and the inbox adapter over the core API.

import { coreBaseOf, DEFAULT_CORE_API_URL } from "../../config/build-settings";
import type { CoreRequest } from "../../lib/api/core-api-client";
import { openNotificationStream } from "./notification-stream";

export interface NotificationRecord {
  id: string;
  title: string;
  body: string;
  category?: string;
  type?: string;
  severity?: string;
  isRead: boolean;
  createdAt: string;
  data?: Record<string, unknown>;
}

export interface NotificationList {
  data: NotificationRecord[];
  total: number;
  unread: number;
}

export interface NotificationCategory {
  key: string;
  fallback: string;
  labelKey?: string;
  color: string;
  bg: string;
}

export interface NotificationAdapter {
  list(options?: { category?: string; unread?: boolean; limit?: number }): Promise<NotificationList>;
  unreadCount(): Promise<number>;
  markRead(id: string): Promise<void>;
  markAllRead(): Promise<void>;
  remove(id: string): Promise<void>;
  clear(onlyRead?: boolean): Promise<void>;
  subscribe?(handlers: { onNotification(record: NotificationRecord): void; onUnread(count: number): void }): () => void;
}

// The tags are 10-pixel text: each colour reads at 4.5 : 1 on its background (health and products
// take the next darker shade of their hue for it).
export const BUILT_IN_CATEGORIES: NotificationCategory[] = [
  { key: "system", fallback: "系统", color: "#2563eb", bg: "#EFF6FF" },
  { key: "health", fallback: "健康度", color: "#b91c1c", bg: "#FEF2F2" },
  { key: "integrations", fallback: "集成", color: "#4f46e5", bg: "#EEF2FF" },
  { key: "openclaw", fallback: "AI", color: "#2563eb", bg: "#EFF6FF" },
  { key: "platform", fallback: "平台", color: "#475569", bg: "#F8FAFC" },
  { key: "products", fallback: "商品", color: "#4d7c0f", bg: "#F7FEE7" },
  { key: "order", fallback: "订单", color: "#0f766e", bg: "#F0FDFA" },
  { key: "agent", fallback: "AI", color: "#2563eb", bg: "#EFF6FF" },
];

export function mergeCategories(extra: NotificationCategory[] = []): NotificationCategory[] {
  const byKey = new Map(BUILT_IN_CATEGORIES.map((c) => [c.key, c]));
  for (const c of extra) byKey.set(c.key, c);
  return [...byKey.values()];
}

export function categoryOf(record: Pick<NotificationRecord, "category" | "type">, categories: NotificationCategory[]): NotificationCategory | undefined {
  const find = (key: string | undefined) => (key ? categories.find((c) => c.key === key) : undefined);
  const type = typeof record.type === "string" ? record.type : undefined;
  return find(record.category) ?? find(type) ?? (type?.includes(".") ? find(type.split(".")[0]) : undefined);
}

export const isAlert = (record: Pick<NotificationRecord, "severity">) =>
  record.severity === "warning" || record.severity === "critical";

/** "刚刚", "<n> 分钟前", "<h> 小时前", "<d> 天前"; nothing for an unreadable time. */
export function relativeTime(createdAt: string | undefined, now = Date.now()): string {
  const at = createdAt ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(at)) return "";
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes} 分钟前`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} 小时前`;
  return `${Math.floor(hours / 24)} 天前`;
}

/** The address of "前往处理": only web addresses are offered. */
export function actionLinkOf(record: NotificationRecord): string | null {
  const link = record.data?.link ?? record.data?.url;
  if (typeof link !== "string") return null;
  try {
    const url = new URL(link);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

/** Fills the fields a record lacks so that the widgets never meet undefined. */
export function normalizeRecord(value: unknown): NotificationRecord | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  if (typeof r.id !== "string" && typeof r.id !== "number") return null;
  const text = (v: unknown) => (typeof v === "string" ? v : v == null ? "" : String(v));
  return {
    id: String(r.id),
    title: text(r.title),
    body: text(r.body),
    category: typeof r.category === "string" ? r.category : undefined,
    type: typeof r.type === "string" ? r.type : undefined,
    severity: typeof r.severity === "string" ? r.severity : undefined,
    isRead: r.isRead === true,
    createdAt: text(r.createdAt),
    data: r.data && typeof r.data === "object" && !Array.isArray(r.data) ? (r.data as Record<string, unknown>) : undefined,
  };
}

export interface StreamConfig {
  baseUrl?: string;
  tokenProvider: () => Promise<string | null> | string | null;
  /** Tells of each change of the session's tokens, so that a stream waiting for a token opens (see notification-stream). */
  tokenChanges?: (listener: () => void) => () => void;
}

export function createNotificationAdapter(
  request: CoreRequest,
  stream?: StreamConfig,
  defaultBase = coreBaseOf(DEFAULT_CORE_API_URL),
): NotificationAdapter {
  const adapter: NotificationAdapter = {
    async list({ category, unread, limit = 20 } = {}) {
      const query = new URLSearchParams();
      if (category) query.set("category", category);
      if (unread) query.set("unread", "true");
      query.set("limit", String(limit));
      const reply = (await request<Partial<NotificationList> | null>(`/notifications?${query.toString()}`)) ?? {};
      return {
        data: Array.isArray(reply.data) ? reply.data.map(normalizeRecord).filter((r): r is NotificationRecord => !!r) : [],
        total: typeof reply.total === "number" ? reply.total : 0,
        unread: typeof reply.unread === "number" ? reply.unread : 0,
      };
    },
    async unreadCount() {
      const reply = await request<unknown>("/notifications/unread-count");
      if (typeof reply === "number") return reply;
      const count = (reply as { count?: unknown } | null)?.count;
      return typeof count === "number" ? count : 0;
    },
    async markRead(id) {
      await request(`/notifications/${encodeURIComponent(id)}/read`, { method: "PATCH" });
    },
    async markAllRead() {
      await request("/notifications/read-all", { method: "POST" });
    },
    async remove(id) {
      await request(`/notifications/${encodeURIComponent(id)}`, { method: "DELETE" });
    },
    async clear(onlyRead = false) {
      await request(`/notifications/clear${onlyRead ? "?onlyRead=true" : ""}`, { method: "DELETE" });
    },
  };
  if (stream) {
    adapter.subscribe = ({ onNotification, onUnread }) =>
      openNotificationStream(
        { base: stream.baseUrl ?? defaultBase, tokenProvider: stream.tokenProvider, tokenChanges: stream.tokenChanges },
        {
          onMessage(data) {
            const message = data as { kind?: unknown; payload?: unknown } | null;
            if (message?.kind === "notification") {
              const record = normalizeRecord(message.payload);
              if (record) onNotification(record);
            } else if (message?.kind === "unread") {
              const count = (message.payload as { count?: unknown } | null)?.count;
              onUnread(typeof count === "number" ? count : 0);
            }
          },
        },
      );
  }
  return adapter;
}

/** Remembers the ids seen last, forgetting the oldest beyond the limit. */
/** A list with a pushed record at the top, in place of any older copy with the same id. */
export function withNewest(list: NotificationRecord[], record: NotificationRecord): NotificationRecord[] {
  return [record, ...list.filter((r) => r.id !== record.id)];
}

export class SeenIds {
  private ids = new Set<string>();
  constructor(private readonly limit = 500) {}
  /** True when the id is new (it is remembered from now on). */
  add(id: string): boolean {
    if (this.ids.has(id)) return false;
    this.ids.add(id);
    if (this.ids.size > this.limit) this.ids.delete(this.ids.values().next().value as string);
    return true;
  }
}
