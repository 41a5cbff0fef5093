import { useTranslation } from "react-i18next";
import type { NotificationCategory } from "./notification-model";

export function CategoryTag({ category }: { category?: NotificationCategory }) {
  const { t } = useTranslation("common");
  if (!category) return null;
  const label = category.labelKey ? t(category.labelKey, { defaultValue: category.fallback }) : category.fallback;
  return (
    <span
      data-testid="category-tag"
      style={{ color: category.color, background: category.bg, fontSize: 10, padding: "1px 6px", borderRadius: 4, whiteSpace: "nowrap" }}
    >
      {label}
    </span>
  );
}

const SEVERITY_DOT: Record<string, string> = { critical: "#ef4444", warning: "#f59e0b" };
const SEVERITY_TOAST: Record<string, string> = { critical: "#dc2626", warning: "#ea580c" };

const own = (table: Record<string, string>, key: string | undefined) =>
  key !== undefined && Object.hasOwn(table, key) ? table[key] : undefined;

/** Colour of the unread dot and the detail view for a severity, else the fallback. */
export const severityDotColor = (severity: string | undefined, fallback: string) => own(SEVERITY_DOT, severity) ?? fallback;
/** Colour of the toast's left border for a severity, else the fallback. */
export const severityToastColor = (severity: string | undefined, fallback: string) => own(SEVERITY_TOAST, severity) ?? fallback;
