// The gateway's own notices above the chat: shutting down, new version.

import { NAME_CHARS, NOTICE_CHARS, shortText, textOf } from "../gateway-text/text-bounds";
import { useStyleSlot } from "../host/host-context";
import { usePanel, type GatewayBanner } from "./panel-store";

/** The "shutdown" notice as the banner keeps it: its reason a notice's length at most, whatever the gateway sent. */
export function shutdownBanner(payload: { reason?: unknown; restartUntil?: unknown } | null | undefined): GatewayBanner {
  const reason = textOf(payload?.reason);
  return { kind: "shutdown", reason: reason ? shortText(reason, NOTICE_CHARS) : undefined, until: payload?.restartUntil };
}

/** The "update.available" notice as the banner keeps it: its version one line's name at most. */
export function updateBanner(payload: { updateAvailable?: { version?: unknown } } | null | undefined): GatewayBanner {
  const version = textOf(payload?.updateAvailable?.version);
  return { kind: "update", version: version ? shortText(version, NAME_CHARS) : undefined };
}

export function gatewayBannerText(banner: GatewayBanner): string {
  if (banner.kind === "shutdown") return `服务端已关闭${banner.reason ? `(${shortText(banner.reason, NOTICE_CHARS)})` : ""}，请稍后重连`;
  return `发现新版本 ${shortText(banner.version ?? "", NAME_CHARS)}，重启 launcher 即可升级`;
}

export function GatewayBanners() {
  const slot = useStyleSlot();
  const banner = usePanel((s) => s.gatewayBanner);
  const dismiss = usePanel((s) => s.setGatewayBanner);
  if (!banner) return null;
  const tone = banner.kind === "shutdown" ? "border-danger-200 bg-danger-50 text-danger-700" : "border-primary-200 bg-primary-50 text-primary-700";
  return (
    <div
      role="status"
      data-testid="gateway-banner"
      className={slot("statusBanner", `mx-3 mt-2 flex items-center gap-2 rounded-lg border px-3 py-2 text-sm ${tone}`)}
    >
      <span className="flex-1">{gatewayBannerText(banner)}</span>
      <button type="button" title="忽略" aria-label="忽略" className="rounded px-1 hover:bg-black/5" onClick={() => dismiss(null)}>
        ✕
      </button>
    </div>
  );
}
