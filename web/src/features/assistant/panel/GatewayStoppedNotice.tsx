// Under the top bar, once the program has given up the gateway this panel used: that it did,
// why, and that the session and the messages stay while a new gateway starts.

import { Button } from "@heroui/react";
import { Info, X } from "lucide-react";
import { useStyleSlot } from "../host/host-context";
import { STOPPED_KEPT, STOPPED_TITLE } from "../runtime/gateway-stop";
import type { GatewayStopNotice } from "../runtime/use-runtime-bootstrap";

export function GatewayStoppedNotice({ notice, onDismiss }: { notice: GatewayStopNotice; onDismiss?: () => void }) {
  const slot = useStyleSlot();
  return (
    <div
      role="status"
      data-testid="gateway-stopped"
      className={slot("statusBanner", "mx-3 mt-2 flex items-start gap-3 rounded-lg border border-warning-200 bg-warning-50 px-3 py-2 text-sm text-warning-800")}
    >
      <Info size={16} aria-hidden className="mt-0.5 shrink-0" />
      <span className="min-w-0 flex-1">
        <span className="font-medium">{STOPPED_TITLE}</span>
        <span className="block break-words text-xs" data-testid="gateway-stopped-reason" title={notice.detail}>
          原因：{notice.reason}
        </span>
        <span className="block text-xs opacity-80">{STOPPED_KEPT}</span>
      </span>
      {onDismiss && (
        <Button isIconOnly size="sm" variant="light" aria-label="关闭提示" onPress={onDismiss} data-testid="gateway-stopped-dismiss">
          <X size={14} aria-hidden />
        </Button>
      )}
    </div>
  );
}
