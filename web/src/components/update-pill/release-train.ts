// The platform's release train and how this product's version compares with it.

import { DEFAULT_CORE_API_URL } from "../../config/build-settings";

export type UpdateTier = "uptodate" | "forced" | "recommended" | "optional";

export interface ReleaseComponent {
  component: string;
  componentType?: string;
  version: string;
  minVersion?: string | null;
  enforcement?: string;
}

export interface ReleaseTrain {
  train?: unknown;
  components?: ReleaseComponent[];
}

export const UPDATE_CHECK_PERIOD_MS = 360 * 60 * 1000;
export const UPGRADE_BUSY_MS = 900;

export function parseVersion(text: unknown): [number, number, number] {
  // A version that arrives as a JSON number is read from its text.
  const core = (text == null ? "0.0.0" : String(text)).replace(/^[^0-9]+/, "").split(/[+-]/)[0];
  const parts = core.split(".");
  return [0, 1, 2].map((i) => {
    const n = Number(parts[i]);
    return parts[i] !== undefined && parts[i] !== "" && Number.isFinite(n) ? n : 0;
  }) as [number, number, number];
}

export function compareVersions(a: unknown, b: unknown): number {
  const pa = parseVersion(a);
  const pb = parseVersion(b);
  for (let i = 0; i < 3; i += 1) if (pa[i] !== pb[i]) return pa[i] - pb[i];
  return 0;
}

export function updateTierOf(current: string | null | undefined, component: ReleaseComponent): UpdateTier {
  if (typeof current === "string" && current !== "") {
    if (compareVersions(current, component.version) >= 0) return "uptodate";
    if ((component.minVersion && compareVersions(current, component.minVersion) < 0) || component.enforcement === "forced") {
      return "forced";
    }
    return component.enforcement === "recommended" ? "recommended" : "optional";
  }
  return component.enforcement === "forced" ? "forced" : "optional";
}

export function releaseTrainUrl(apiBase: string | undefined, channel = "stable"): string {
  const base = (apiBase ?? DEFAULT_CORE_API_URL).replace(/\/$/, "").replace(/\/api\/v1$/, "");
  return `${base}/api/v1/platform/release-train/current?channel=${encodeURIComponent(channel)}`;
}

export async function fetchReleaseTrain(apiBase: string | undefined, token: string, channel = "stable"): Promise<ReleaseTrain> {
  const response = await fetch(releaseTrainUrl(apiBase, channel), {
    headers: { Authorization: `Bearer ${token}` },
    credentials: "omit",
  });
  if (!response.ok) throw new Error(`release-train ${response.status}`);
  return (await response.json()) as ReleaseTrain;
}

export function launcherUpgradeLink(productId: string): string {
  return `korvex-launcher://product/${encodeURIComponent(productId)}?action=upgrade`;
}

/** This product's entry: same name, not a service. */
export function componentOf(train: ReleaseTrain, productId: string): ReleaseComponent | undefined {
  return Array.isArray(train?.components)
    ? train.components.find((c) => c && c.component === productId && c.componentType !== "service")
    : undefined;
}
