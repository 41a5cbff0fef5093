// The connection light at the right of the top bar.

import type { GatewayStatus } from "../gateway/gateway-connection";
import { useOpenclawTexts } from "../i18n";

const LABELS: Record<string, [string, string]> = {
  open: ["chat.connection.open", "已连接"],
  reconnecting: ["chat.connection.reconnecting", "重连中"],
  closed: ["chat.connection.closed", "已断开"],
  error: ["chat.connection.error", "连接错误"],
};

export function ConnectionIndicator({ status }: { status: GatewayStatus }) {
  const t = useOpenclawTexts();
  const label = LABELS[status] ? t(...LABELS[status]) : status;
  const open = status === "open";
  return (
    <span className="flex shrink-0 items-center gap-1.5 text-xs text-default-600" data-testid="connection-indicator" data-status={status} role="status">
      <span className={`inline-block h-2 w-2 rounded-full ${open ? "bg-success" : "bg-danger"}`} aria-hidden />
      {label}
    </span>
  );
}
