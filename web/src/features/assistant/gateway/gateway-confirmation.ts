// Whose gateway the client is about to sign in to. The gateway token and the user's access token
// go only to the gateway process the program started or attached for this user: before each
// "connect" the client asks the host whether the listener on the endpoint's port is that process.
// The answers, the texts the panel shows for them, and the reason of a gateway that closed the
// connection before it answered the sign-in.

import type { OpenclawHostBridge } from "../host/host-bridge";
import type { GatewayEndpoint } from "./gateway-connection";

export const CONFIRM_GATEWAY_COMMAND = "confirm_openclaw_gateway";

/**
 * The host's answer for one attempt: `confirmed` (the listener is our gateway), `not_ours` (another
 * program holds the port), `dead` (our gateway has ended or listens elsewhere now), or `unconfirmed`
 * (the host could not be asked or gave no readable answer). Only `confirmed` lets the tokens go.
 */
export type GatewayConfirmation =
  | { state: "confirmed" }
  | { state: "not_ours" | "dead" | "unconfirmed"; reason: string | null };

/** The user the confirmation is asked for (the program answers only about that user's gateway). */
export interface ConfirmationIdentity {
  jwt: string;
  enterpriseId: string | null;
}

/** What the panel says; never the words of a program that is not our gateway. */
export const NOT_OURS_TEXT = "网关端口已被其他程序占用，未向其发送登录信息";
export const UNCONFIRMED_TEXT = "无法确认端口上的程序是本程序启动的网关，未发送登录信息";
export const GATEWAY_GONE_TEXT = "本程序启动的网关已不在运行，正在重新启动网关";
export const GATEWAY_STILL_GONE_TEXT = "重新启动后网关仍不在运行";

/** The longest close reason of a gateway the panel repeats (a WebSocket close reason is at most 123 bytes anyway). */
export const MAX_CLOSE_REASON_LENGTH = 120;

/** Our gateway closed the socket after the client sent "connect" and before any answer. */
export function droppedConnectText(code: number, reason: string): string {
  const trimmed = reason.trim();
  const bounded = trimmed.length > MAX_CLOSE_REASON_LENGTH ? `${trimmed.slice(0, MAX_CLOSE_REASON_LENGTH)}…` : trimmed;
  const detail = bounded ? `代码 ${code}：${bounded}` : `代码 ${code}`;
  return `网关在答复登录请求之前关闭了连接（${detail}）`;
}

/** The host's reply as a confirmation; anything else is unconfirmed. */
export function readConfirmation(reply: unknown): GatewayConfirmation {
  if (!reply || typeof reply !== "object") return { state: "unconfirmed", reason: "no answer" };
  const { state, reason } = reply as { state?: unknown; reason?: unknown };
  const text = typeof reason === "string" && reason !== "" ? reason : null;
  if (state === "confirmed") return { state };
  if (state === "not_ours" || state === "dead") return { state, reason: text };
  return { state: "unconfirmed", reason: "unreadable answer" };
}

/** Asks the host about one attempt; a failed call (an older host, a refused call) is unconfirmed. */
export async function confirmGatewayWithHost(
  bridge: OpenclawHostBridge,
  endpoint: GatewayEndpoint,
  identity: ConfirmationIdentity | null,
): Promise<GatewayConfirmation> {
  try {
    const reply = await bridge.invoke<unknown>(CONFIRM_GATEWAY_COMMAND, { wsUrl: endpoint.ws_url, ...(identity ?? {}) });
    return readConfirmation(reply);
  } catch (error) {
    return { state: "unconfirmed", reason: error instanceof Error ? error.message : String(error) };
  }
}
