import type { KeyboardEvent } from "react";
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
