import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { CategoryTag, severityDotColor } from "./CategoryTag";
import { categoryOf, type NotificationCategory, type NotificationRecord } from "./notification-model";

/** The dot at the start of a list row: the severity's colour while unread, empty once read. */
export function UnreadDot({ record, accent }: { record: NotificationRecord; accent: string }) {
  return <span className="mt-1.5 h-2 w-2 shrink-0 rounded-full" style={{ background: record.isRead ? "transparent" : severityDotColor(record.severity, accent) }} />;
}

/** A list row's title line: the title, bold while unread, and its category tag. */
export function RecordTitleLine({ record, categories, color }: { record: NotificationRecord; categories: NotificationCategory[]; color: string }) {
  return (
    <div className="flex items-center gap-2">
      <span className="truncate text-sm" style={{ fontWeight: record.isRead ? 400 : 600, color }}>
        {record.title}
      </span>
      <CategoryTag category={categoryOf(record, categories)} />
    </div>
  );
}

/** Keys of a focusable row: Enter and Space act as a click; Delete runs `onDelete` when given. */
export function rowKeys(onActivate: () => void, onDelete?: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onActivate();
    } else if (e.key === "Delete" && onDelete) {
      e.preventDefault();
      onDelete();
    }
  };
}

/** How a list's load stands: running, failed, or done (including never started). */
export type ListLoad = "loading" | "failed" | "done";

/**
 * The row a list shows in place of its entries while it loads or after its load failed,
 * so neither reads as "no notifications"; a failure offers to load again.
 */
export function ListLoadRow({ load, onRetry, color, accent }: { load: Exclude<ListLoad, "done">; onRetry: () => void; color: string; accent: string }) {
  const { t } = useTranslation("common");
  if (load === "loading") {
    return (
      <li className="p-6 text-center text-sm" style={{ color }} data-testid="notification-list-loading">
        {t("loading", { defaultValue: "加载中…" })}
      </li>
    );
  }
  return (
    <li role="alert" className="flex flex-col items-center gap-2 p-6 text-center text-sm" style={{ color }} data-testid="notification-list-failed">
      {t("loadFailed", { defaultValue: "消息加载失败" })}
      <button type="button" className="rounded-md px-3 py-1 text-xs" style={{ color: accent, border: `1px solid ${accent}` }} onClick={onRetry}>
        {t("retry", { defaultValue: "重试" })}
      </button>
    </li>
  );
}
