// Which gateway a token or a waiting message belongs to: a short digest of the endpoint's address
// and token, the same for the same gateway after a reload and different for a restarted one
// (a new gateway has a new token even on the same port). The token itself is never stored.

import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils.js";

export function gatewayFingerprint(endpoint: { ws_url: string; token: string }): string {
  return bytesToHex(sha256(utf8ToBytes(`${endpoint.ws_url}\n${endpoint.token}`))).slice(0, 16);
}
