// The desktop shell's runtime commands and events, as the bootstrap calls them through the host bridge.

import type { OpenclawHostBridge } from "../host/host-bridge";
import type { GatewayEndpoint } from "../gateway/gateway-connection";

export const DOWNLOAD_PROGRESS_EVENT = "openclaw-download-progress";
export const RUNTIME_RESTARTED_EVENT = "openclaw-restarted";

/** `DownloadProgress` as the shell emits it. */
export interface DownloadProgress {
  phase: string;
  downloaded: number;
  total: number;
  message: string | null;
}

/**
 * Whose gateway a call is about: the signed-in user's token and enterprise, from which the
 * program derives the user key as it does for a start. The status and the endpoint answer only
 * for a gateway of that user (another user's reads as "idle" and null).
 */
export interface RuntimeIdentity {
  jwt: string;
  enterpriseId: string | null;
}

export interface RuntimeStartArgs extends RuntimeIdentity {
  coreBaseUrl: string;
}

/**
 * What a status check tells the program besides whose gateway: why it asks ("look": a page load,
 * a token renewal; "reconnect": the user's 重新连接) and whether the panel's connection to the
 * gateway works (open past its handshake, frames arriving). A working connection is proof of
 * life; only a reconnect without one, or misses that go on, make the program stop the gateway.
 */
export interface StatusCheckArgs {
  purpose: "look" | "reconnect";
  socket: "working" | "none";
}

export interface RuntimeStatusReply {
  status: string;
  lastError: string | null;
}

/** `get_openclaw_status`'s status and last error; a reply without a status is refused as malformed. */
export async function fetchRuntimeStatus(
  bridge: OpenclawHostBridge,
  identity: RuntimeIdentity | null,
  check?: StatusCheckArgs,
): Promise<RuntimeStatusReply> {
  const args = identity || check ? { ...(identity ?? {}), ...(check ?? {}) } : undefined;
  const view = await bridge.invoke<{ status?: unknown; last_error?: unknown } | null>("get_openclaw_status", args);
  const status = view && typeof view === "object" ? view.status : undefined;
  if (typeof status !== "string" || status === "") throw new Error("get_openclaw_status: 无法读取运行状态");
  const lastError = view && typeof view.last_error === "string" ? view.last_error : null;
  return { status, lastError };
}

/**
 * The endpoint when the shell holds a gateway, else null (a malformed reply counts as none).
 * Each fetch gives a new object, even for a host that answers with the same one: the panel's
 * client connects afresh for every endpoint it is handed.
 */
export async function fetchEndpoint(bridge: OpenclawHostBridge, identity: RuntimeIdentity | null): Promise<GatewayEndpoint | null> {
  const reply = await bridge.invoke<unknown>("get_openclaw_endpoint", identity ? { ...identity } : undefined);
  if (!reply || typeof reply !== "object") return null;
  const endpoint = reply as Partial<GatewayEndpoint>;
  if (typeof endpoint.ws_url !== "string" || typeof endpoint.token !== "string") return null;
  return { ...(endpoint as GatewayEndpoint) };
}

/** Resolves when the whole start is over; the reply itself carries nothing the view uses. */
export async function startRuntime(bridge: OpenclawHostBridge, args: RuntimeStartArgs): Promise<void> {
  await bridge.invoke("start_openclaw_runtime", { ...args });
}

export async function refreshRuntimeJwt(bridge: OpenclawHostBridge, jwt: string, enterpriseId: string | null): Promise<void> {
  await bridge.invoke("refresh_openclaw_jwt", { jwt, enterpriseId });
}

/**
 * The user has signed out, their session has ended, or another user took their place: the
 * program stops the gateway it started for them, forgets them and takes their token out of
 * `user-jwt`. A state of another user is left alone, so a late call cannot end a newer user's.
 */
export async function stopRuntime(bridge: OpenclawHostBridge, identity: RuntimeIdentity): Promise<void> {
  await bridge.invoke("stop_openclaw_runtime", { ...identity });
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0);

/** A progress payload, or null when it is not one. */
export function readDownloadProgress(payload: unknown): DownloadProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.phase !== "string") return null;
  return { phase: p.phase, downloaded: count(p.downloaded), total: count(p.total), message: typeof p.message === "string" ? p.message : null };
}

/** Message text of a rejection (the host rejects with plain strings or errors). */
export function rejectionText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  return String(reason);
}
