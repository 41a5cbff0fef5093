// Wire frames of the gateway connection: one JSON object per text frame.

export interface GatewayRequest {
  type: "req";
  id: string;
  method: string;
  params: Record<string, unknown>;
}

export interface GatewayResponse {
  type: "res";
  id: string;
  ok: boolean;
  payload?: unknown;
  error?: { message?: string; code?: string };
}

export interface GatewayEvent {
  type: "event";
  event: string;
  payload?: unknown;
}

export type IncomingFrame = GatewayResponse | GatewayEvent;

/**
 * Reads one incoming frame: only text frames holding a JSON object with a known
 * type count; anything else (binary data, broken JSON, other types) gives null.
 */
export function parseIncomingFrame(data: unknown): IncomingFrame | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const frame = value as Record<string, unknown>;
  if (frame.type === "res" && typeof frame.id === "string") return frame as unknown as GatewayResponse;
  if (frame.type === "event" && typeof frame.event === "string") return frame as unknown as GatewayEvent;
  return null;
}

/** Failure text of a refused response: the gateway's message, else "rpc error". */
export function responseErrorText(response: GatewayResponse): string {
  const message = response.error?.message;
  return typeof message === "string" && message !== "" ? message : "rpc error";
}
