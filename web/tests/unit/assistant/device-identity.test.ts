import { createHash, createPublicKey, verify } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DEVICE_IDENTITY_KEY,
  identityFromSeed,
  loadOrCreateIdentity,
  signWithIdentity,
} from "../../../src/features/assistant/gateway/device-identity";
import { buildConnectParams, readChallenge, signedHandshakeText } from "../../../src/features/assistant/gateway/connect-params";

// RFC 8032, section 7.1, test 1.
const RFC_SEED = Buffer.from("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", "hex");
const RFC_PUBLIC = Buffer.from("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "hex");
const RFC_EMPTY_SIGNATURE =
  "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("device identity", () => {
  it("derives the RFC 8032 key, the SHA-256 id and the signature from a seed", () => {
    const identity = identityFromSeed(new Uint8Array(RFC_SEED));
    expect(Object.keys(identity)).toEqual(["privateKey", "publicKey", "id"]);
    expect(identity.publicKey).toBe(RFC_PUBLIC.toString("base64url"));
    expect(identity.privateKey).toBe(RFC_SEED.toString("base64url"));
    expect(identity.id).toBe(createHash("sha256").update(RFC_PUBLIC).digest("hex"));
    expect(Buffer.from(signWithIdentity(identity, ""), "base64url").toString("hex")).toBe(RFC_EMPTY_SIGNATURE);
  });

  it.each([31, 33, 0])("refuses a seed of %i bytes", (length) => {
    expect(() => identityFromSeed(new Uint8Array(length))).toThrow("Invalid device seed");
  });

  it("makes one identity, stores it, and reuses it without crypto.subtle", () => {
    vi.stubGlobal("crypto", { getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) });
    const first = loadOrCreateIdentity();
    expect(JSON.parse(localStorage.getItem(DEVICE_IDENTITY_KEY)!)).toEqual(first);
    expect(loadOrCreateIdentity()).toEqual(first);
  });

  const stored = identityFromSeed(new Uint8Array(RFC_SEED));
  it.each([
    ["a public key that is not the seed's", JSON.stringify({ ...stored, publicKey: identityFromSeed(new Uint8Array(32)).publicKey })],
    ["an id that is not the key's", JSON.stringify({ ...stored, id: "0".repeat(64) })],
    ["a seed of the wrong length", JSON.stringify({ ...stored, privateKey: Buffer.alloc(16).toString("base64url") })],
    ["a seed that is not base64url", JSON.stringify({ ...stored, privateKey: "***" })],
    ["unreadable JSON", "{broken"],
    ["a JSON null", "null"],
  ])("replaces a stored record with %s", (_case, raw) => {
    localStorage.setItem(DEVICE_IDENTITY_KEY, raw);
    const identity = loadOrCreateIdentity();
    expect(identity.id).not.toBe(stored.id);
    expect(JSON.parse(localStorage.getItem(DEVICE_IDENTITY_KEY)!)).toEqual(identity);
  });

  it("still makes an identity when storage refuses to write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(loadOrCreateIdentity().id).toMatch(/^[0-9a-f]{64}$/);
  });
});

describe("connect request", () => {
  const identity = identityFromSeed(new Uint8Array(RFC_SEED));
  const challenge = { nonce: "nonce-1", ts: 1797223387769 };

  it("signs the nine-part v2 text so that node:crypto verifies it", () => {
    const text = signedHandshakeText(identity.id, challenge, "tok");
    expect(text).toBe(
      `v2|${identity.id}|openclaw-control-ui|ui|operator|operator.read,operator.write,operator.admin,operator.approvals,operator.pairing,operator.talk-secrets|1797223387769|tok|nonce-1`,
    );
    const key = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: identity.publicKey }, format: "jwk" });
    expect(verify(null, Buffer.from(text), key, Buffer.from(signWithIdentity(identity, text), "base64url"))).toBe(true);
  });

  it("puts the device fields from the challenge and the identity", () => {
    const params = buildConnectParams({
      identity,
      signature: "sig",
      challenge,
      gatewayToken: "tok",
      endpointVersion: "2026.10.1",
      accessToken: "",
      browser: { platform: "", userAgent: "ua", locale: "en-US" },
    });
    expect(params).toEqual({
      minProtocol: 3,
      maxProtocol: 4,
      client: { id: "openclaw-control-ui", mode: "ui", version: "2026.10.1", platform: "browser", displayName: "KorVex" },
      role: "operator",
      scopes: ["operator.read", "operator.write", "operator.admin", "operator.approvals", "operator.pairing", "operator.talk-secrets"],
      caps: ["tool-events"],
      auth: { token: "tok" },
      userAgent: "ua",
      locale: "en-US",
      device: { id: identity.id, publicKey: identity.publicKey, signature: "sig", signedAt: challenge.ts, nonce: "nonce-1" },
    });
  });

  it.each([
    [{ nonce: "n", ts: 0 }, true],
    [{ nonce: "n", ts: Number.POSITIVE_INFINITY }, false],
    [{ nonce: "n", ts: Number.NaN }, false],
    [{ nonce: 5, ts: 1 }, false],
    [null, false],
  ])("reads the challenge %o: %s", (payload, valid) => {
    if (valid) expect(readChallenge(payload)).toEqual(payload);
    else expect(() => readChallenge(payload)).toThrow("Invalid gateway device challenge");
  });
});
