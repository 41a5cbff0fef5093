import { Download, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { appVersion } from "../../host/bridge";
import {
  componentOf,
  fetchReleaseTrain,
  launcherUpgradeLink,
  UPDATE_CHECK_PERIOD_MS,
  UPGRADE_BUSY_MS,
  updateTierOf,
  type UpdateTier,
} from "./release-train";

export interface UpdateConfig {
  productId: string;
  apiBase?: string;
  channel?: string;
  getAccessToken: () => Promise<string | null> | string | null;
  getCurrentVersion?: () => Promise<string>;
  onUpgrade?: (info: { productId: string; tier: UpdateTier; version: string }) => Promise<void>;
}

type PillState = { tier: Exclude<UpdateTier, "uptodate">; version: string } | null;

/** Opens an address in this window; the desktop host hands foreign schemes to the system. */
function openInSameWindow(url: string): void {
  window.open(url, "_self");
}

export function UpdatePill({ config, accent, muted }: { config: UpdateConfig; accent: string; muted: string }) {
  const [state, setState] = useState<PillState>(null);
  const [busy, setBusy] = useState(false);
  const busyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { productId, apiBase, channel = "stable", getAccessToken, getCurrentVersion } = config;

  useEffect(() => {
    let cycle = true;
    const check = async () => {
      try {
        const token = await getAccessToken();
        if (!token) return;
        const [train, current] = await Promise.all([
          fetchReleaseTrain(apiBase, token, channel),
          getCurrentVersion ? getCurrentVersion() : appVersion(),
        ]);
        const component = componentOf(train, productId);
        if (!component || !cycle) return;
        const tier = updateTierOf(current, component);
        setState(tier === "uptodate" ? null : { tier, version: String(component.version ?? "") });
      } catch {
        if (cycle) setState(null);
      }
    };
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_PERIOD_MS);
    return () => {
      cycle = false;
      clearInterval(timer);
    };
  }, [productId, apiBase, channel, getAccessToken, getCurrentVersion]);

  useEffect(() => () => {
    if (busyTimer.current) clearTimeout(busyTimer.current);
  }, []);

  if (!state) return null;

  const click = async () => {
    setBusy(true);
    try {
      if (config.onUpgrade) await config.onUpgrade({ productId, tier: state.tier, version: state.version });
      else openInSameWindow(launcherUpgradeLink(productId));
    } catch {
      /* the launcher reports its own failures */
    }
    if (busyTimer.current) clearTimeout(busyTimer.current);
    busyTimer.current = setTimeout(() => setBusy(false), UPGRADE_BUSY_MS);
  };

  const forced = state.tier === "forced";
  const Icon = busy ? RefreshCw : Download;
  return (
    <button
      type="button"
      data-testid="update-pill"
      data-busy={busy || undefined}
      title={`升级到 ${state.version}`}
      aria-label={`升级 ${productId} 到 ${state.version}`}
      onClick={() => void click()}
      className="inline-flex items-center gap-1.5 rounded-full font-semibold hover:brightness-[.96]"
      style={{
        height: 32,
        padding: "0 10px",
        fontSize: 12,
        color: forced ? "#B42318" : accent,
        background: forced ? "rgba(180,35,24,0.10)" : `color-mix(in srgb, ${accent} 9%, transparent)`,
        border: `1px solid ${forced ? "rgba(180,35,24,0.22)" : `color-mix(in srgb, ${accent} 20%, transparent)`}`,
      }}
    >
      <Icon size={14} className={busy ? "animate-spin" : undefined} />
      <span>{forced ? "升级必需" : "可升级"}</span>
      <span style={{ fontSize: 10, fontFamily: "ui-monospace, monospace", color: muted }}>{state.version}</span>
    </button>
  );
}
