// The web view's device identity: an Ed25519 key whose signature proves the
// gateway handshake. Pure-JS primitives, so it works where crypto.subtle is absent.

import { ed25519 } from "@noble/curves/ed25519.js";
import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex } from "@noble/hashes/utils.js";
import { storageGet, storageSet } from "../../../lib/safe-storage";
import { base64UrlToBytes, bytesToBase64Url } from "./base64url";

export const DEVICE_IDENTITY_KEY = "korvex.openclaw.device.v1";
export const INVALID_DEVICE_SEED = "Invalid device seed";

/** Field order is the stored order. */
export interface DeviceIdentity {
  /** 32-byte Ed25519 seed, base64url without padding. */
  privateKey: string;
  /** Its public key, base64url without padding. */
  publicKey: string;
  /** Lowercase hex SHA-256 of the public key bytes. */
  id: string;
}

/** The identity of a 32-byte seed; throws "Invalid device seed" for any other length. */
export function identityFromSeed(seed: Uint8Array): DeviceIdentity {
  if (seed.length !== 32) throw new Error(INVALID_DEVICE_SEED);
  const publicKey = ed25519.getPublicKey(seed);
  return {
    privateKey: bytesToBase64Url(seed),
    publicKey: bytesToBase64Url(publicKey),
    id: bytesToHex(sha256(publicKey)),
  };
}

/** The stored identity when it re-derives to itself, else null. */
function storedIdentity(raw: string | null): DeviceIdentity | null {
  if (raw === null) return null;
  try {
    const stored = JSON.parse(raw) as Partial<DeviceIdentity> | null;
    if (!stored || typeof stored.privateKey !== "string") return null;
    const derived = identityFromSeed(base64UrlToBytes(stored.privateKey));
    return derived.publicKey === stored.publicKey && derived.id === stored.id ? derived : null;
  } catch {
    return null;
  }
}

/**
 * Reads the stored identity, or makes a new one from 32 random bytes and stores
 * it in place of whatever was there (a failing write is ignored).
 */
export function loadOrCreateIdentity(): DeviceIdentity {
  const existing = storedIdentity(storageGet("local", DEVICE_IDENTITY_KEY));
  if (existing) return existing;
  const identity = identityFromSeed(crypto.getRandomValues(new Uint8Array(32)));
  storageSet("local", DEVICE_IDENTITY_KEY, JSON.stringify(identity));
  return identity;
}

let pageIdentity: Promise<DeviceIdentity> | null = null;

/** The page's identity, loaded by the first handshake and shared by every connection. */
export function pageDeviceIdentity(): Promise<DeviceIdentity> {
  pageIdentity ??= new Promise((resolve) => resolve(loadOrCreateIdentity()));
  return pageIdentity;
}

/** Ed25519 signature of the UTF-8 text under the identity's seed, base64url. */
export function signWithIdentity(identity: DeviceIdentity, text: string): string {
  const seed = base64UrlToBytes(identity.privateKey);
  if (seed.length !== 32) throw new Error(INVALID_DEVICE_SEED);
  return bytesToBase64Url(ed25519.sign(new TextEncoder().encode(text), seed));
}
