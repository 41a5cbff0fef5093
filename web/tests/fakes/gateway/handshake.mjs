// Checks a "connect" request the way the gateway does: the token, the device id
// (SHA-256 of the public key) and the Ed25519 signature of the v2 text.

import { createHash, createPublicKey, verify } from "node:crypto";

/** The nine-part text that the device signs. */
export function signedText(params, token) {
  const device = params.device ?? {};
  const client = params.client ?? {};
  const scopes = Array.isArray(params.scopes) ? params.scopes.join(",") : "";
  return ["v2", device.id, client.id, client.mode, params.role, scopes, String(device.signedAt), token, device.nonce].join("|");
}

/**
 * Returns null when the request proves itself, else the refusal text.
 * `challenge` is what this connection sent: {nonce, ts}.
 */
export function checkConnect(params, { token, challenge }) {
  if (!params || typeof params !== "object") return "invalid connect params";
  if (params.auth?.token !== token) return "unauthorized: gateway token mismatch";
  const device = params.device;
  if (!device || typeof device !== "object") return "device identity required";
  if (device.nonce !== challenge.nonce) return "device nonce mismatch";
  if (device.signedAt !== challenge.ts) return "device signature timestamp mismatch";
  let raw;
  try {
    raw = Buffer.from(String(device.publicKey), "base64url");
  } catch {
    return "device public key unreadable";
  }
  if (raw.length !== 32) return "device public key unreadable";
  if (createHash("sha256").update(raw).digest("hex") !== device.id) return "device id does not match its public key";
  let valid = false;
  try {
    const key = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: raw.toString("base64url") }, format: "jwk" });
    valid = verify(null, Buffer.from(signedText(params, token), "utf8"), key, Buffer.from(String(device.signature), "base64url"));
  } catch {
    valid = false;
  }
  return valid ? null : "device signature invalid";
}
