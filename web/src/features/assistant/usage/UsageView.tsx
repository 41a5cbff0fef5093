// The "usage" tab: token use and cost from the gateway's own accounting, the
// day's quota, the reconciliation with the platform's audit, a trend, grouped
// totals and the last 100 calls, with a CSV export.

import { Button, ButtonGroup, Tooltip } from "@heroui/react";
import { FileDown, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { formatDateTime } from "../../../lib/format/date";
import { useQuota } from "../composer/use-quota";
import { downloadText } from "../download";
import { gatewayCall, listOf, type UsageGrouping, type UsageLog, type UsagePoint, type UsageRow } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { usePagedList } from "../gateway-text/GatewayText";
import { shortText } from "../gateway-text/text-bounds";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { csvFileName, usageCsv } from "./usage-csv";
import {
  dollars,
  groupNumber,
  platformTotalsOf,
  quotaLevel,
  reconcile,
  rowLabel,
  totalsOf,
  trendCoordinates,
  TREND_HEIGHT,
  TREND_WIDTH,
  usageResetText,
  type Level,
  type PlatformTotals,
} from "./usage-math";

const DAY_MS = 24 * 3_600_000;
const LEVEL_TEXT: Record<Level, string> = { critical: "text-danger", warning: "text-warning-600", normal: "text-success-600" };
const LEVEL_BAR: Record<Level, string> = { critical: "bg-danger", warning: "bg-warning", normal: "bg-success" };
const LEVEL_BOX: Record<Level, string> = {
  critical: "border-danger-200 bg-danger-50",
  warning: "border-warning-200 bg-warning-50",
  normal: "border-success-200 bg-success-50",
};

export function UsageView() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const quota = useQuota(client);
  const [grouping, setGrouping] = useState<UsageGrouping>("agent");
  const [granularity, setGranularity] = useState<"day" | "hour">("day");
  const [rows, setRows] = useState<UsageRow[]>([]);
  const [points, setPoints] = useState<UsagePoint[]>([]);
  const [logs, setLogs] = useState<UsageLog[]>([]);
  const [platform, setPlatform] = useState<PlatformTotals | null>(null);

  const load = useCallback(async () => {
    if (client.status !== "open") return;
    try {
      const [usage, series, calls] = await Promise.all([
        gatewayCall(client, "sessions.usage", { groupBy: grouping }),
        gatewayCall(client, "sessions.usage.timeseries", granularity === "day" ? { granularity: "day", days: 30 } : { granularity: "hour", days: 2 }),
        gatewayCall(client, "sessions.usage.logs", { limit: 100 }),
      ]);
      setRows(listOf<UsageRow>(usage.rows).filter((r) => r && typeof r === "object"));
      setPoints(listOf<UsagePoint>(series.points).filter((p) => p && typeof p === "object"));
      setLogs(listOf<UsageLog>(calls.logs).filter((l) => l && typeof l === "object"));
    } catch {
      // The figures shown before stay.
    }
    try {
      const audit = await gatewayCall(client, "usage.audit-cross-check", { startTs: new Date(Date.now() - DAY_MS).toISOString() });
      if (Object.keys(audit).length > 0) setPlatform(platformTotalsOf(audit as Record<string, unknown>));
    } catch {
      // The platform's totals shown before stay.
    }
  }, [client, grouping, granularity]);

  useEffect(() => {
    void load();
  }, [load]);

  const totals = useMemo(() => totalsOf(rows), [rows]);
  const now = Date.now();
  const rowPage = usePagedList(rows);
  const logPage = usePagedList(logs);

  return (
    <div className="flex flex-col gap-4 p-4" data-testid="usage-view">
      <div className="flex items-center gap-2">
        <h2 className="flex-1 text-base font-semibold text-foreground">{t("usage.heading", " 使用量与成本")}</h2>
        <Tooltip content={t("usage.refresh", "刷新")}>
          <Button isIconOnly size="sm" variant="flat" aria-label={t("usage.refresh", "刷新")} onPress={() => void load()}>
            <RefreshCw size={14} />
          </Button>
        </Tooltip>
        <Button size="sm" variant="flat" startContent={<FileDown size={14} />} onPress={() => downloadText(csvFileName(Date.now()), usageCsv(logs), "text/csv")}>
          {t("usage.csv", " CSV")}
        </Button>
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="usage-cards">
        <StatCard label={t("usage.input_tokens", "输入 tokens")} value={groupNumber(totals.inputTokens)} />
        <StatCard label={t("usage.output_tokens", "输出 tokens")} value={groupNumber(totals.outputTokens)} />
        <StatCard label={t("usage.cost", "累计费用")} value={dollars(totals.costUsd)} />
        <StatCard label={t("usage.calls", "调用次数")} value={groupNumber(totals.callCount)} />
      </div>

      {quota?.loaded && quota.perUserDailyLimit > 0 && (
        <section className="flex flex-col gap-2 rounded-xl border border-divider p-3" data-testid="quota-block">
          <div className="flex items-center justify-between text-sm">
            <span className="font-semibold text-foreground">{t("usage.quota_title", "今日配额")}</span>
            <span className="text-xs text-default-500">{usageResetText(quota.resetAt, now)}</span>
          </div>
          <QuotaBar label={t("usage.quota_user", "个人")} used={quota.perUserDailyUsed} limit={quota.perUserDailyLimit} ratio={quota.userPct} />
          <QuotaBar label={t("usage.quota_enterprise", "企业总额")} used={quota.dailyTokenUsed} limit={quota.dailyTokenLimit} ratio={quota.entPct} />
        </section>
      )}

      {platform && <ReconciliationBlock local={totals} platform={platform} />}

      <Section
        title={t("usage.trend", "趋势")}
        toggle={
          <Toggle
            options={[
              ["hour", t("usage.hour", "小时")],
              ["day", t("usage.day", "日")],
            ]}
            value={granularity}
            onChange={(v) => setGranularity(v as "day" | "hour")}
          />
        }
      >
        {points.length === 0 ? <NoData /> : <Trend points={points} />}
      </Section>

      <Section
        title={t("usage.grouping", "分组")}
        toggle={
          <Toggle
            options={[
              ["agent", "agent"],
              ["model", "model"],
              ["provider", "provider"],
            ]}
            value={grouping}
            onChange={(v) => setGrouping(v as UsageGrouping)}
          />
        }
      >
        {rows.length === 0 ? (
          <NoData />
        ) : (
          <table className="w-full text-xs" data-testid="usage-groups">
            <thead className="text-default-500">
              <tr>
                {[grouping, "输入", "输出", "费用", "调用"].map((h) => (
                  <th key={h} className="px-2 py-1 text-left font-medium">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rowPage.shown.map((row, i) => (
                <tr key={i} className="border-t border-divider">
                  <td className="px-2 py-1 font-mono wrap-anywhere">{rowLabel(row, grouping)}</td>
                  <td className="px-2 py-1">{groupNumber(row.inputTokens ?? 0)}</td>
                  <td className="px-2 py-1">{groupNumber(row.outputTokens ?? 0)}</td>
                  <td className="px-2 py-1">{dollars(row.costUsd)}</td>
                  <td className="px-2 py-1">{groupNumber(row.callCount ?? 0)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {rowPage.more}
      </Section>

      <Section title={t("usage.recent_calls", "最近 100 条调用")}>
        {logs.length === 0 ? (
          <NoData />
        ) : (
          <div className="max-h-72 overflow-auto">
            <table className="w-full text-xs" data-testid="usage-calls">
              <thead className="sticky top-0 bg-content1 text-default-500">
                <tr>
                  {["时间", "agent", "model", "in", "out", "$", "latency"].map((h) => (
                    <th key={h} className="px-2 py-1 text-left font-medium">
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {logPage.shown.map((log, i) => (
                  <tr key={log.id ?? i} className="border-t border-divider">
                    <td className="whitespace-nowrap px-2 py-1">{log.ts !== undefined ? formatDateTime(log.ts) : ""}</td>
                    <td className="px-2 py-1 wrap-anywhere">{log.agentId ? shortText(String(log.agentId)) : "—"}</td>
                    <td className="px-2 py-1 font-mono wrap-anywhere">{log.model ? shortText(String(log.model)) : "—"}</td>
                    <td className="px-2 py-1">{groupNumber(log.inputTokens ?? 0)}</td>
                    <td className="px-2 py-1">{groupNumber(log.outputTokens ?? 0)}</td>
                    <td className="px-2 py-1">{dollars(log.costUsd)}</td>
                    <td className="px-2 py-1">{typeof log.latencyMs === "number" ? `${log.latencyMs}ms` : "—"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            {logPage.more}
          </div>
        )}
      </Section>
    </div>
  );
}

function StatCard({ label, value }: { label: string; value: string }) {
  const slot = useStyleSlot();
  return (
    <div className={slot("statCard", "flex flex-col gap-1 rounded-xl border border-divider bg-content1 p-3")} data-testid="stat-card">
      <span className="text-xs text-default-500">{label}</span>
      <span className="text-lg font-semibold text-foreground">{value}</span>
    </div>
  );
}

function QuotaBar({ label, used, limit, ratio }: { label: string; used: number; limit: number; ratio: number }) {
  const level = quotaLevel(ratio);
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="quota-bar" data-level={level}>
      <div className="flex justify-between">
        <span className="text-default-600">{label}</span>
        <span className={LEVEL_TEXT[level]}>{`${groupNumber(used)} / ${groupNumber(limit)} (${Math.round(ratio * 100)}%)`}</span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-default-200">
        <div className={`h-full rounded-full ${LEVEL_BAR[level]}`} style={{ width: `${Math.min(100, ratio * 100)}%` }} />
      </div>
    </div>
  );
}

function ReconciliationBlock({ local, platform }: { local: ReturnType<typeof totalsOf>; platform: PlatformTotals }) {
  const t = useOpenclawTexts();
  const result = reconcile(local, platform);
  const cells: Array<[string, string, string]> = [
    ["Tokens", groupNumber(local.inputTokens + local.outputTokens), groupNumber(platform.coreTotalTokens)],
    [t("usage.cost_usd", "费用 USD"), dollars(local.costUsd), dollars(platform.coreCostUsd)],
    [t("usage.calls", "调用次数"), groupNumber(local.callCount), groupNumber(platform.coreCallCount)],
  ];
  return (
    <section className={`flex flex-col gap-2 rounded-xl border p-3 ${LEVEL_BOX[result.level]}`} data-testid="reconciliation" data-level={result.level}>
      <div className="flex items-center justify-between text-sm">
        <span className="font-semibold text-foreground">{t("usage.reconcile_title", "对账(近 24h)")}</span>
        <span className={`text-xs ${LEVEL_TEXT[result.level]}`} data-testid="deviation">
          {`偏差 ${Math.round(result.deviation * 100)}%${result.note}`}
        </span>
      </div>
      <div className="grid grid-cols-3 gap-2">
        {cells.map(([label, mine, theirs]) => (
          <div key={label} className="flex flex-col text-xs">
            <span className="text-default-500">{label}</span>
            <span className="font-semibold text-foreground">{mine}</span>
            <span className="text-default-500">{"core: " + theirs}</span>
          </div>
        ))}
      </div>
      <p className="text-[11px] text-default-500">launcher 端来源:sessions.usage(runtime 自记账)· core 端来源:openclaw.llm_proxy_audit</p>
    </section>
  );
}

function Trend({ points }: { points: UsagePoint[] }) {
  const coords = useMemo(() => trendCoordinates(points), [points]);
  const line = coords.map(([x, y]) => `${x},${y}`).join(" ");
  const area = `0,${TREND_HEIGHT} ${line} ${coords[coords.length - 1]![0]},${TREND_HEIGHT}`;
  const first = points[0]!.ts;
  const last = points[points.length - 1]!.ts;
  return (
    <div className="flex flex-col gap-1" data-testid="usage-trend">
      <svg viewBox={`0 0 ${TREND_WIDTH} ${TREND_HEIGHT}`} preserveAspectRatio="none" className="h-20 w-full">
        <polygon points={area} className="fill-primary/15" />
        <polyline points={line} fill="none" strokeWidth={2} vectorEffect="non-scaling-stroke" className="stroke-primary" />
      </svg>
      <div className="flex justify-between text-[11px] text-default-400">
        <span className="min-w-0 truncate">{shortText(String(first ?? ""))}</span>
        <span className="min-w-0 truncate">{shortText(String(last ?? ""))}</span>
      </div>
    </div>
  );
}

function Section({ title, toggle, children }: { title: string; toggle?: ReactNode; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2 rounded-xl border border-divider p-3">
      <div className="flex items-center justify-between">
        <span className="text-sm font-semibold text-foreground">{title}</span>
        {toggle}
      </div>
      {children}
    </section>
  );
}

function Toggle({ options, value, onChange }: { options: Array<[string, string]>; value: string; onChange: (value: string) => void }) {
  return (
    <ButtonGroup size="sm" variant="flat">
      {options.map(([key, label]) => (
        <Button key={key} aria-pressed={key === value} color={key === value ? "primary" : "default"} onPress={() => onChange(key)}>
          {label}
        </Button>
      ))}
    </ButtonGroup>
  );
}

function NoData() {
  const t = useOpenclawTexts();
  return <div className="py-4 text-center text-xs text-default-500">{t("usage.no_data", "无数据")}</div>;
}
