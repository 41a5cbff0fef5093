import { Bell } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { shellColors } from "../../lib/theme/shell-colors";
import { useResolvedTheme } from "../../lib/theme/ThemeProvider";
import { severityToastColor } from "./CategoryTag";
import {
  isAlert,
  mergeCategories,
  relativeTime,
  SeenIds,
  type NotificationAdapter,
  type NotificationCategory,
  type NotificationRecord,
} from "./notification-model";
import { NotificationPanel } from "./NotificationPanel";
import { ListLoadRow, RecordTitleLine, rowKeys, UnreadDot } from "./NotificationRowParts";
import { useNotificationList, useNotificationMarks, useUnreadCount } from "./notification-state";

export const UNREAD_POLL_MS = 30_000;
export const TOAST_MS = 4_500;

export interface NotificationBellProps {
  adapter: NotificationAdapter;
  categories?: NotificationCategory[];
  onViewAll?: () => void;
  onAction?: (record: NotificationRecord) => boolean | Promise<boolean>;
  accent?: string;
  pollMs?: number;
  muted?: string;
}

export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export function NotificationBell({
  adapter,
  categories,
  onViewAll,
  onAction,
  accent = "#6366f1",
  pollMs = UNREAD_POLL_MS,
  muted = "#71717a",
}: NotificationBellProps) {
  const { t } = useTranslation("common");
  const colors = shellColors[useResolvedTheme()];
  const allCategories = useMemo(() => mergeCategories(categories), [categories]);
  // The count is the one the center reads too, and the center's marks change this list as well.
  const count = useUnreadCount(adapter, pollMs);
  const { records: list, load: listLoad, ask: loadList } = useNotificationList(adapter, "bell");
  const marks = useNotificationMarks(adapter);
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<"messages" | "alerts">("messages");
  const [toast, setToast] = useState<NotificationRecord | null>(null);
  const [centerOpen, setCenterOpen] = useState(false);
  const [centerSelection, setCenterSelection] = useState<NotificationRecord | null>(null);
  const [centerFilter, setCenterFilter] = useState<"all" | "unread" | "alerts">("all");
  const [hover, setHover] = useState(false);
  const seen = useRef(new SeenIds());
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const unsubscribe = adapter.subscribe?.({
      onUnread: (n) => marks.setUnread(n),
      onNotification: (record) => {
        marks.receive(record);
        if (seen.current.add(record.id)) {
          setToast(record);
          if (toastTimer.current) clearTimeout(toastTimer.current);
          toastTimer.current = setTimeout(() => setToast(null), TOAST_MS);
        }
      },
    });
    return () => {
      unsubscribe?.();
      if (toastTimer.current) clearTimeout(toastTimer.current);
    };
  }, [adapter, marks]);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const openPopover = () => {
    setOpen(true);
    loadList();
  };

  const openCenter = (record: NotificationRecord | null) => {
    setOpen(false);
    if (onViewAll) {
      onViewAll();
      return;
    }
    setCenterSelection(record);
    setCenterOpen(true);
  };

  const activate = async (record: NotificationRecord, mark: boolean) => {
    if (mark) await marks.markRead(record);
    if (onAction && (await onAction(record))) {
      setOpen(false);
      return;
    }
    openCenter(record);
  };

  const hasAlerts = list.some(isAlert);
  const shown = hasAlerts ? list.filter((r) => (tab === "alerts" ? isAlert(r) : !isAlert(r))) : list;
  const title = t("notifications", { defaultValue: "消息" });

  return (
    <div ref={rootRef} className="relative">
      <button
        type="button"
        aria-label={title}
        title={title}
        data-testid="notification-bell"
        onClick={() => (open ? setOpen(false) : openPopover())}
        onMouseEnter={() => setHover(true)}
        onMouseLeave={() => setHover(false)}
        className="relative flex h-8 w-8 items-center justify-center rounded-lg"
        style={{ color: hover ? accent : muted }}
      >
        <Bell size={18} />
        {count > 0 && (
          <span
            data-testid="notification-badge"
            className="absolute -right-1 -top-1 rounded-full px-1 text-[10px] font-semibold leading-4 text-white"
            style={{ background: "#dc2626", minWidth: 16 }}
          >
            {badgeText(count)}
          </span>
        )}
      </button>
      {open && (
        <div
          data-testid="notification-popover"
          className="absolute right-0 top-10 overflow-hidden rounded-xl shadow-xl"
          style={{ width: 392, zIndex: 800, background: colors.panelBg, border: `1px solid ${colors.border}`, color: colors.textBody }}
        >
          <div className="flex items-center gap-2 px-4 py-3" style={{ borderBottom: `1px solid ${colors.hairline}` }}>
            <Bell size={15} style={{ color: accent }} />
            <span className="text-sm font-semibold" style={{ color: colors.textHeading }}>
              {title}
            </span>
            {/* The accent is the product's action colour where a product theme is active: the count is
                written in that colour's foreground (dark on the light accent of the dark theme). */}
            {count > 0 && (
              <span className="rounded-full px-1.5 text-[10px]" style={{ background: accent, color: "var(--color-primary-foreground, #fff)" }}>
                {badgeText(count)}
              </span>
            )}
            <span className="flex-1" />
            <button type="button" className="text-xs" style={{ color: accent }} onClick={() => void marks.markAllRead()}>
              {t("markAllRead", { defaultValue: "全部已读" })}
            </button>
          </div>
          {hasAlerts && (
            <div role="tablist" className="flex gap-1 px-3 pt-2">
              {(["messages", "alerts"] as const).map((key) => (
                <button
                  key={key}
                  type="button"
                  role="tab"
                  aria-selected={tab === key}
                  onClick={() => setTab(key)}
                  className="rounded-md px-3 py-1 text-xs"
                  style={{ background: tab === key ? colors.railHoverBg : "transparent", color: tab === key ? colors.textHeading : colors.textMuted }}
                >
                  {key === "messages" ? t("msgTab", { defaultValue: "消息" }) : t("alertTab", { defaultValue: "预警" })}
                </button>
              ))}
            </div>
          )}
          <ul className="overflow-y-auto" style={{ maxHeight: 392 }}>
            {listLoad === "failed" || (listLoad === "loading" && shown.length === 0) ? (
              <ListLoadRow load={listLoad} onRetry={loadList} color={colors.textMuted} accent={accent} />
            ) : null}
            {listLoad !== "done" && shown.length === 0 ? null : shown.length === 0 ? (
              <li className="p-8 text-center text-sm" style={{ color: colors.textMuted }}>
                {t("noNotifications", { defaultValue: "暂无消息" })}
              </li>
            ) : (
              shown.map((record) => (
                <li
                  key={record.id}
                  data-testid="bell-row"
                  tabIndex={0}
                  className="flex cursor-pointer gap-2 px-4 py-3"
                  style={{ borderBottom: `1px solid ${colors.hairline}` }}
                  onClick={() => void activate(record, true)}
                  onKeyDown={rowKeys(() => void activate(record, true))}
                >
                  <UnreadDot record={record} accent={accent} />
                  <div className="min-w-0 flex-1">
                    <RecordTitleLine record={record} categories={allCategories} color={colors.textHeading} />
                    <p className="line-clamp-2 text-xs">{record.body}</p>
                    <span className="text-[11px]" style={{ color: colors.textMuted }}>
                      {relativeTime(record.createdAt)}
                    </span>
                  </div>
                </li>
              ))
            )}
          </ul>
          <button type="button" className="w-full py-2.5 text-center text-xs" style={{ color: accent, borderTop: `1px solid ${colors.hairline}` }} onClick={() => openCenter(null)}>
            {t("viewAll", { defaultValue: "查看全部 →" })}
          </button>
        </div>
      )}
      {toast && (
        <div
          role="status"
          tabIndex={0}
          data-testid="notification-toast"
          className="fixed cursor-pointer rounded-lg p-3 shadow-xl"
          style={{
            top: 56,
            right: 16,
            width: 320,
            zIndex: 1000,
            background: colors.panelBg,
            border: `1px solid ${colors.border}`,
            borderLeft: `3px solid ${severityToastColor(toast.severity, accent)}`,
            animation: "korvex-toast-in .22s ease-out",
          }}
          onClick={() => {
            const record = toast;
            setToast(null);
            void activate(record, true);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") {
              e.preventDefault();
              const record = toast;
              setToast(null);
              void activate(record, false);
            }
          }}
        >
          <p className="text-sm font-semibold" style={{ color: colors.textHeading }}>
            {toast.title}
          </p>
          <p className="mt-1 line-clamp-3 text-xs" style={{ color: colors.textBody }}>
            {toast.body}
          </p>
        </div>
      )}
      <NotificationPanel
        adapter={adapter}
        open={centerOpen}
        onClose={() => setCenterOpen(false)}
        categories={categories}
        accent={accent}
        initialSelection={centerSelection}
        onAction={onAction}
        filter={centerFilter}
        onFilterChange={setCenterFilter}
      />
    </div>
  );
}
