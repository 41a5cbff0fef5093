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

export const SEVERITY_DOT: Record<string, string> = { critical: "#ef4444", warning: "#f59e0b" };
export const SEVERITY_TOAST: Record<string, string> = { critical: "#dc2626", warning: "#ea580c" };
