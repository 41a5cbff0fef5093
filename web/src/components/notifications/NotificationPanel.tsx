import { motion } from "framer-motion";
import { Bell, Inbox, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { shellColors } from "../../lib/theme/shell-colors";
import { useResolvedTheme } from "../../lib/theme/ThemeProvider";
import { CategoryTag, severityDotColor } from "./CategoryTag";
import {
  actionLinkOf,
  categoryOf,
  isAlert,
  mergeCategories,
  relativeTime,
  type NotificationAdapter,
  type NotificationCategory,
  type NotificationRecord,
} from "./notification-model";
import { ListLoadRow, RecordTitleLine, rowKeys, UnreadDot } from "./NotificationRowParts";
import { useNotificationList, useNotificationMarks } from "./notification-state";
import { formatDateTime } from "../../lib/format/date";

type Filter = "all" | "unread" | "alerts";

export interface NotificationPanelProps {
  adapter: NotificationAdapter;
  open: boolean;
  onClose?: () => void;
  categories?: NotificationCategory[];
  accent?: string;
  initialSelection?: NotificationRecord | null;
  onAction?: (record: NotificationRecord) => boolean | Promise<boolean>;
  /** The chosen filter outlives the panel's openings when the owner keeps it. */
  filter?: Filter;
  onFilterChange?: (filter: Filter) => void;
}

export function NotificationPanel({
  adapter,
  open,
  onClose,
  categories,
  accent = "#6366f1",
  initialSelection = null,
  onAction,
  filter: keptFilter,
  onFilterChange,
}: NotificationPanelProps) {
  const { t } = useTranslation("common");
  const resolved = useResolvedTheme();
  const colors = shellColors[resolved];
  // The red of "清空" and "删除": lighter on the dark theme's panel, where the light theme's red reads at 3.7 : 1.
  const red = resolved === "dark" ? "#f87171" : "#dc2626";
  const allCategories = useMemo(() => mergeCategories(categories), [categories]);
  // Asked for again at each opening; the bell's marks change it too.
  const { records, load: listLoad, ask: loadRecords } = useNotificationList(adapter, "center");
  const marks = useNotificationMarks(adapter);
  // Whether this opening has asked for its list: until then (the opening's first drawing) it loads.
  const [asked, setAsked] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [ownFilter, setOwnFilter] = useState<Filter>("all");
  const filter = keptFilter ?? ownFilter;
  const setFilter = onFilterChange ?? setOwnFilter;
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    setSelectedId(initialSelection?.id ?? null);
    loadRecords();
    setAsked(true);
    const unsubscribe = adapter.subscribe?.({
      onNotification: (record) => marks.receive(record),
      onUnread: (count) => marks.setUnread(count),
    });
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose?.();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      setAsked(false);
      unsubscribe?.();
      window.removeEventListener("keydown", onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, adapter]);

  if (!open) return null;

  // While the list loads or after its load failed, nothing of an older list shows: no counts, no rows,
  // nothing to mark or clear. The notification chosen to open the center still shows.
  const load = asked ? listLoad : "loading";
  const list = load === "done" ? records : [];
  const unread = list.filter((r) => !r.isRead).length;
  const shown = list.filter((r) => (filter === "unread" ? !r.isRead : filter === "alerts" ? isAlert(r) : true));
  const selected = list.find((r) => r.id === selectedId) ?? (selectedId !== null && initialSelection?.id === selectedId ? initialSelection : null);

  const { markRead, markAllRead: markAll } = marks;
  const clearAll = async () => {
    if (await marks.clear()) setSelectedId(null);
  };
  const remove = async (record: NotificationRecord) => {
    if (await marks.remove(record)) setSelectedId((current) => (current === record.id ? null : current));
  };

  const filters: Array<[Filter, string, number]> = [
    ["all", t("all", { defaultValue: "全部" }), list.length],
    ["unread", t("unread", { defaultValue: "未读" }), unread],
    ["alerts", t("alertTab", { defaultValue: "预警" }), list.filter(isAlert).length],
  ];
  const link = selected ? actionLinkOf(selected) : null;
  const dataRows = selected?.data ? Object.entries(selected.data).filter(([k]) => k !== "link" && k !== "url") : [];

  return (
    <motion.div
      data-testid="notification-center"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.18 }}
      className="fixed inset-0 flex items-center justify-center"
      style={{ zIndex: 900, background: "rgba(10,12,20,0.35)", backdropFilter: "blur(2px)" }}
      onMouseDown={(e) => {
        if (boxRef.current && !boxRef.current.contains(e.target as Node)) onClose?.();
      }}
    >
      <motion.div
        ref={boxRef}
        initial={{ opacity: 0, scale: 0.96 }}
        animate={{ opacity: 1, scale: 1 }}
        transition={{ duration: 0.18 }}
        role="dialog"
        aria-modal="true"
        aria-label={t("notifications", { defaultValue: "消息中心" })}
        className="flex flex-col overflow-hidden rounded-2xl shadow-2xl"
        style={{
          width: "min(920px, 94vw)",
          height: "min(640px, 88vh)",
          background: colors.panelBg,
          border: `1px solid ${colors.border}`,
          color: colors.textBody,
        }}
      >
        <header className="flex items-center gap-3 px-5 py-4" style={{ borderBottom: `1px solid ${colors.hairline}` }}>
          <span
            className="flex h-9 w-9 items-center justify-center rounded-xl"
            style={{ color: accent, background: `color-mix(in srgb, ${accent} 12%, transparent)` }}
          >
            <Bell size={18} />
          </span>
          <div className="flex-1">
            <h2 className="text-base font-semibold" style={{ color: colors.textHeading }}>
              {t("notifications", { defaultValue: "消息中心" })}
            </h2>
            <p className="min-h-4 text-xs" style={{ color: colors.textMuted }} data-testid="center-subtitle">
              {load !== "done" ? null : unread > 0 ? `${unread} ${t("unread", { defaultValue: "未读" })}` : t("allCaughtUp", { defaultValue: "已全部读完" })}
            </p>
          </div>
          <button type="button" className="rounded-md px-2 py-1 text-xs disabled:opacity-40" disabled={unread === 0} onClick={() => void markAll()} style={{ color: accent }}>
            {t("markAllRead", { defaultValue: "全部已读" })}
          </button>
          <button type="button" className="rounded-md px-2 py-1 text-xs disabled:opacity-40" disabled={list.length === 0} onClick={() => void clearAll()} style={{ color: red }}>
            {t("clearAll", { defaultValue: "清空" })}
          </button>
          {onClose && (
            <button type="button" aria-label="close" className="rounded-md p-1" onClick={onClose} style={{ color: colors.textMuted }}>
              <X size={16} />
            </button>
          )}
        </header>
        <div className="flex gap-2 px-5 py-3">
          {filters.map(([key, label, count]) => (
            <button
              key={key}
              type="button"
              aria-pressed={filter === key}
              onClick={() => setFilter(key)}
              className="rounded-full px-3 py-1 text-xs"
              style={{
                background: filter === key ? `color-mix(in srgb, ${accent} 14%, transparent)` : colors.railHoverBg,
                color: filter === key ? accent : colors.textBody,
              }}
            >
              {load === "done" ? `${label} ${count}` : label}
            </button>
          ))}
        </div>
        <div className="flex min-h-0 flex-1" style={{ borderTop: `1px solid ${colors.hairline}` }}>
          <ul className="overflow-y-auto" style={{ width: selected ? "46%" : "100%", borderRight: selected ? `1px solid ${colors.hairline}` : undefined }}>
            {load !== "done" ? (
              <ListLoadRow load={load} onRetry={loadRecords} color={colors.textMuted} accent={accent} />
            ) : shown.length === 0 ? (
              <li className="flex flex-col items-center gap-2 p-10 text-sm" style={{ color: colors.textMuted }}>
                <Inbox size={28} />
                {t("noNotifications", { defaultValue: "暂无消息" })}
              </li>
            ) : (
              shown.map((record) => (
                <li
                  key={record.id}
                  data-testid="center-row"
                  tabIndex={0}
                  aria-current={record.id === selectedId || undefined}
                  className="group flex cursor-pointer items-start gap-2 px-5 py-3"
                  style={{ background: record.id === selectedId ? colors.panelItemHoverBg : undefined, borderBottom: `1px solid ${colors.hairline}` }}
                  onClick={() => {
                    setSelectedId(record.id);
                    void markRead(record);
                  }}
                  onKeyDown={rowKeys(
                    () => {
                      setSelectedId(record.id);
                      void markRead(record);
                    },
                    () => void remove(record),
                  )}
                >
                  <UnreadDot record={record} accent={accent} />
                  <div className="min-w-0 flex-1">
                    <RecordTitleLine record={record} categories={allCategories} color={colors.textHeading} />
                    <p className="truncate text-xs">{record.body}</p>
                  </div>
                  <span className="shrink-0 text-[11px]" style={{ color: colors.textMuted }}>
                    {relativeTime(record.createdAt)}
                  </span>
                  <button
                    type="button"
                    aria-label="delete"
                    className="shrink-0 p-1 opacity-0 focus-visible:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100"
                    style={{ color: colors.textMuted }}
                    onClick={(e) => {
                      e.stopPropagation();
                      void remove(record);
                    }}
                  >
                    <Trash2 size={14} />
                  </button>
                </li>
              ))
            )}
          </ul>
          {selected && (
            <section data-testid="notification-detail" className="flex-1 overflow-y-auto p-6">
              <div className="flex items-center gap-2 text-xs" style={{ color: colors.textMuted }}>
                {isAlert(selected) && <span className="h-2 w-2 rounded-full" style={{ background: severityDotColor(selected.severity, accent) }} />}
                <CategoryTag category={categoryOf(selected, allCategories)} />
                <span>{formatDateTime(selected.createdAt)}</span>
              </div>
              <h3 className="mt-3 text-lg font-semibold" style={{ color: colors.textHeading }}>
                {selected.title}
              </h3>
              <p className="mt-2 whitespace-pre-wrap text-sm">{selected.body}</p>
              {dataRows.length > 0 && (
                <table className="mt-4 w-full text-xs">
                  <tbody>
                    {dataRows.map(([key, value]) => (
                      <tr key={key} style={{ borderTop: `1px solid ${colors.hairline}` }}>
                        <td className="py-1 pr-3" style={{ color: colors.textMuted }}>
                          {key}
                        </td>
                        <td className="py-1 break-all">{typeof value === "string" ? value : JSON.stringify(value)}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              <div className="mt-5 flex flex-wrap gap-2 text-xs">
                {onAction && selected.data?.action !== undefined && (
                  <button
                    type="button"
                    className="rounded-md px-3 py-1.5 text-white"
                    style={{ background: accent }}
                    onClick={async () => {
                      if (await onAction(selected)) onClose?.();
                    }}
                  >
                    {t("viewDetails", { defaultValue: "查看详情" })}
                  </button>
                )}
                {link && (
                  <a href={link} target="_blank" rel="noopener noreferrer" className="rounded-md px-3 py-1.5" style={{ color: accent, border: `1px solid ${colors.border}` }}>
                    {t("goTo", { defaultValue: "前往处理" })}
                  </a>
                )}
                <button type="button" className="rounded-md px-3 py-1.5" style={{ color: red, border: `1px solid ${colors.border}` }} onClick={() => void remove(selected)}>
                  {t("delete", { defaultValue: "删除" })}
                </button>
                <button type="button" className="rounded-md px-3 py-1.5" style={{ border: `1px solid ${colors.border}` }} onClick={() => setSelectedId(null)}>
                  {t("close", { defaultValue: "关闭" })}
                </button>
              </div>
            </section>
          )}
        </div>
      </motion.div>
    </motion.div>
  );
}
