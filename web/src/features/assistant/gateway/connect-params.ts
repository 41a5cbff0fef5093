// The "connect" request of the gateway handshake and the text its device signature covers.

import type { DeviceIdentity } from "./device-identity";

export const CLIENT_ID = "openclaw-control-ui";
export const CLIENT_MODE = "ui";
export const CLIENT_ROLE = "operator";
export const CLIENT_DISPLAY_NAME = "KorVex";
export const FALLBACK_CLIENT_VERSION = "0.1.0";
export const CLIENT_SCOPES = [
  "operator.read",
  "operator.write",
  "operator.admin",
  "operator.approvals",
  "operator.pairing",
  "operator.talk-secrets",
] as const;
export const INVALID_CHALLENGE = "Invalid gateway device challenge";

export interface DeviceChallenge {
  nonce: string;
  ts: number;
}

/** Field order is the order on the wire. */
export interface ConnectParams {
  minProtocol: 3;
  maxProtocol: 4;
  client: { id: string; mode: string; version: string; platform: string; displayName: string };
  role: string;
  scopes: string[];
  caps: string[];
  auth: { token: string };
  userAgent: string;
  locale: string;
  jwt?: string;
  device: { id: string; publicKey: string; signature: string; signedAt: number; nonce: string };
}

/** What the browser says of itself; the fallbacks apply where there is no navigator. */
export interface BrowserFacts {
  platform: string;
  userAgent: string;
  locale: string;
}

export function browserFacts(): BrowserFacts {
  if (typeof navigator === "undefined") return { platform: "browser", userAgent: "korvex", locale: "zh-CN" };
  return {
    platform: navigator.platform || "browser",
    userAgent: navigator.userAgent,
    locale: navigator.language,
  };
}

/** The challenge payload when it has a non-empty nonce and a finite ts; throws otherwise. */
export function readChallenge(payload: unknown): DeviceChallenge {
  const p = (payload ?? {}) as Record<string, unknown>;
  if (typeof p.nonce !== "string" || p.nonce === "" || typeof p.ts !== "number" || !Number.isFinite(p.ts)) {
    throw new Error(INVALID_CHALLENGE);
  }
  return { nonce: p.nonce, ts: p.ts };
}

/** The v2 text that the device signs: nine parts joined by "|". */
export function signedHandshakeText(deviceId: string, challenge: DeviceChallenge, gatewayToken: string): string {
  return [
    "v2",
    deviceId,
    CLIENT_ID,
    CLIENT_MODE,
    CLIENT_ROLE,
    CLIENT_SCOPES.join(","),
    String(challenge.ts),
    gatewayToken,
    challenge.nonce,
  ].join("|");
}

export interface ConnectInputs {
  identity: DeviceIdentity;
  signature: string;
  challenge: DeviceChallenge;
  gatewayToken: string;
  endpointVersion: string | null | undefined;
  accessToken: string | null | undefined;
  browser: BrowserFacts;
}

export function buildConnectParams(input: ConnectInputs): ConnectParams {
  const params: ConnectParams = {
    minProtocol: 3,
    maxProtocol: 4,
    client: {
      id: CLIENT_ID,
      mode: CLIENT_MODE,
      version: input.endpointVersion || FALLBACK_CLIENT_VERSION,
      platform: input.browser.platform || "browser",
      displayName: CLIENT_DISPLAY_NAME,
    },
    role: CLIENT_ROLE,
    scopes: [...CLIENT_SCOPES],
    caps: ["tool-events"],
    auth: { token: input.gatewayToken },
    userAgent: input.browser.userAgent,
    locale: input.browser.locale,
    device: {
      id: input.identity.id,
      publicKey: input.identity.publicKey,
      signature: input.signature,
      signedAt: input.challenge.ts,
      nonce: input.challenge.nonce,
    },
  };
  if (!input.accessToken) return params;
  // `jwt` sits between `locale` and `device`.
  const { device, ...head } = params;
  return { ...head, jwt: input.accessToken, device };
}
