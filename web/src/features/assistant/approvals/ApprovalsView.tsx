// The "approvals" tab: tool and plug-in actions waiting for the user's decision, a page of
// them at a time, each one's texts and arguments a page at a time.

import { Button, Chip } from "@heroui/react";
import { Check, Clock, Plug, Wrench, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { formatDateTime } from "../../../lib/format/date";
import { gatewayCall, listOf, onGatewayEvent, type ApprovalDecision, type ExecApproval, type PluginApproval } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { LongJson, LongText, usePagedList } from "../gateway-text/GatewayText";
import { shortText } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import { approvalLabel, approvalQueue, pendingCount, secondsLeft, URGENT_BELOW_SECONDS, type Approval } from "./approvals";

const RELOAD_EVENTS = [
  "exec-approval.changed",
  "exec.approval.requested",
  "exec.approval.resolved",
  "plugin.approval.requested",
  "plugin.approval.resolved",
] as const;

export const COUNTDOWN_TICK_MS = 1_000;

export function ApprovalsView() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const [queue, setQueue] = useState<Approval[] | null>(null);
  const [now, setNow] = useState(() => Date.now());

  const load = useCallback(async () => {
    if (client.status !== "open") return;
    const [tools, plugins] = await Promise.all([
      gatewayCall(client, "exec-approval.pending", {}).then(
        (reply) => listOf<ExecApproval>(reply.approvals),
        () => null,
      ),
      gatewayCall(client, "plugin-approval.pending", {}).then(
        (reply) => listOf<PluginApproval>(reply.approvals),
        () => [],
      ),
    ]);
    setQueue(tools === null ? [] : approvalQueue(tools, plugins));
  }, [client]);

  useEffect(() => {
    void load();
    const offs = RELOAD_EVENTS.map((event) => onGatewayEvent(client, event, () => void load()));
    return () => offs.forEach((off) => off());
  }, [client, load]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), COUNTDOWN_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const decide = async (approval: Approval, decision: ApprovalDecision) => {
    try {
      const method = approval.kind === "plugin" ? "plugin-approval.decide" : "exec-approval.decide";
      await gatewayCall(client, method, { id: approval.id, decision });
      await load();
    } catch (error) {
      console.error("[approvals] decide failed", error);
    }
  };

  if (queue === null && client.status !== "open") {
    return <div className="p-4 text-sm text-default-500">{t("approvals.loading", "加载中…")}</div>;
  }
  const list = queue ?? [];
  const pending = useMemo(() => pendingCount(list), [list]);
  const page = usePagedList(list);

  return (
    <div className="flex flex-col gap-3 p-4" data-testid="approvals-view">
      <div className="flex items-center gap-2">
        <h2 className="text-base font-semibold text-foreground">{t("approvals.heading", "待审批")}</h2>
        <Chip size="sm" color={pending > 0 ? "warning" : "default"} variant="flat" data-testid="pending-count">
          {pending}
        </Chip>
      </div>
      {list.length === 0 ? (
        <div className="py-10 text-center text-sm text-default-500">{t("approvals.empty", "无待审批")}</div>
      ) : (
        <>
          <ul className="flex flex-col gap-2">
            {page.shown.map((approval) => (
              <ApprovalCard key={`${approval.kind}:${approval.id}`} approval={approval} now={now} onDecide={(d) => void decide(approval, d)} />
            ))}
          </ul>
          {page.more}
        </>
      )}
    </div>
  );
}

export function ApprovalCard({ approval, now, onDecide }: { approval: Approval; now: number; onDecide: (decision: ApprovalDecision) => void }) {
  const t = useOpenclawTexts();
  const left = secondsLeft(approval.expiresAt, now);
  return (
    <li className="flex flex-col gap-2 rounded-xl border border-divider bg-content1 p-3" data-testid="approval-card">
      <div className="flex items-center gap-2 text-sm">
        {approval.kind === "plugin" ? <Plug size={15} aria-label="plugin" /> : <Wrench size={15} aria-label="tool" />}
        <span className="min-w-0 flex-1 truncate font-mono text-foreground">{approvalLabel(approval)}</span>
      </div>
      {approval.reason && <LongText text={String(approval.reason)} as="p" className="whitespace-pre-wrap break-words text-xs text-default-600" />}
      {approval.args !== undefined && <LongJson value={approval.args} className="max-h-40 overflow-auto rounded bg-default-100 p-2 text-xs text-default-700" testId="approval-args" />}
      <div className="flex flex-wrap items-center gap-2 text-[11px] text-default-500">
        <Clock size={12} aria-hidden />
        <span>{approval.createdAt !== undefined ? formatDateTime(approval.createdAt) : ""}</span>
        {left !== null && (
          <span data-testid="countdown" className={left < URGENT_BELOW_SECONDS ? "text-danger" : undefined}>
            {"· 剩 " + left + "s"}
          </span>
        )}
        <span className="flex-1" />
        {approval.status === "pending" ? (
          <>
            <Button size="sm" color="success" variant="flat" startContent={<Check size={14} />} onPress={() => onDecide("approve")}>
              {t("approvals.approve", " 批准")}
            </Button>
            <Button size="sm" color="danger" variant="flat" startContent={<X size={14} />} onPress={() => onDecide("reject")}>
              {t("approvals.reject", " 拒绝")}
            </Button>
          </>
        ) : (
          <Chip size="sm" variant="flat">
            {shortText(String(approval.status ?? ""))}
          </Chip>
        )}
      </div>
    </li>
  );
}
