// Under the top bar, on every tab, once the gateway client has stopped trying to connect:
// the reason the gateway gave, or the client's own when it stopped waiting (if any), and the
// one action that connects again.

import { Button } from "@heroui/react";
import { PlugZap, RotateCw } from "lucide-react";
import { useGateway } from "../gateway/use-gateway-client";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useStyleSlot } from "../host/host-context";
import { useReconnect } from "./reconnect-action";

export const HALT_TITLE = "与网关的连接已中断，已停止自动重连";
export const HALT_REASON_PREFIX = "网关原因：";
/** The prefix of a reason the client gave itself (it stopped waiting on the gateway). */
export const OWN_REASON_PREFIX = "原因：";
export const RECONNECT_LABEL = "重新连接";

export function ConnectionHaltBanner() {
  const slot = useStyleSlot();
  const { halted } = useGateway();
  const reconnect = useReconnect();
  if (!halted) return null;
  return (
    <div
      role="alert"
      data-testid="connection-halt"
      className={slot("statusBanner", "mx-3 mt-2 flex flex-wrap items-center gap-x-3 gap-y-1 rounded-lg border border-danger-200 bg-danger-50 px-3 py-2 text-sm text-danger-700")}
    >
      <PlugZap size={16} aria-hidden className="shrink-0" />
      <span className="min-w-0 flex-1">
        <span className="font-medium">{HALT_TITLE}</span>
        {halted.reason && (
          <span className="block break-words text-xs" data-testid="connection-halt-reason">
            {halted.byClient ? OWN_REASON_PREFIX : HALT_REASON_PREFIX}
            {shortText(halted.reason, NOTICE_CHARS)}
          </span>
        )}
      </span>
      <Button
        size="sm"
        color="danger"
        variant="flat"
        isLoading={reconnect.busy}
        startContent={reconnect.busy ? null : <RotateCw size={14} aria-hidden />}
        onPress={reconnect.run}
        data-testid="connection-reconnect"
      >
        {RECONNECT_LABEL}
      </Button>
    </div>
  );
}
