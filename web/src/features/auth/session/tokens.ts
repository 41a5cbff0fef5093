// The session's token set in browser storage, the session generation and the
// change listeners. Every write of the session goes through storeTokens or
// clearSession so that listeners and the generation always follow.

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";
import { readJwtPayload, userKeyOf } from "../utils/jwt";
import { setSessionNotice } from "./session-notice";

export interface TokenSet {
  accessToken: string;
  refreshToken: string;
  idToken: string;
  expiresAt: number;
  orgId: string;
  scopes?: string[];
}

export const TOKENS_KEY = "korvex_tokens";
export const DISPLAY_NAME_KEY = "korvex_display_name";
export const AVATAR_URL_KEY = "korvex_avatar_url";
export const AUTH_SOURCE_KEY = "korvex_auth_source";
export const REFRESH_TOKEN_KEY = "refresh_token";
export const USER_KEY_KEY = "session_user_key";
export const SELECTED_ORG_KEY = "selected_org_id";

/** A usable set stays in use for this long after its expiry. */
export const USABLE_GRACE_MS = 30_000;

export type TokensListener = (tokens: TokenSet | null) => void;
export type UserListener = (identity: string | null, previous: string | null) => void;

let generation = 0;
const tokensListeners = new Set<TokensListener>();
const userListeners = new Set<UserListener>();

/** Hook through which a complete stored set is mirrored to the host (set by the shared-session module). */
let sharedWriter: ((tokens: TokenSet) => Promise<unknown> | null) | null = null;
export function setSharedWriter(writer: typeof sharedWriter): void {
  sharedWriter = writer;
}

export function sessionGeneration(): number {
  return generation;
}

export function bumpGeneration(): number {
  generation += 1;
  return generation;
}

export function readStoredTokens(): TokenSet | null {
  const raw = storageGet("session", TOKENS_KEY);
  if (!raw) return null;
  try {
    const value: unknown = JSON.parse(raw);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as TokenSet) : null;
  } catch {
    return null;
  }
}

function isUsableSet(tokens: TokenSet | null, now: number): tokens is TokenSet {
  return !!tokens && typeof tokens.expiresAt === "number" && tokens.expiresAt > now - USABLE_GRACE_MS;
}

export function getUsableTokens(now = Date.now()): TokenSet | null {
  const tokens = readStoredTokens();
  return isUsableSet(tokens, now) ? tokens : null;
}

export function isSessionLive(now = Date.now()): boolean {
  const tokens = getUsableTokens(now);
  return !!tokens && tokens.expiresAt > now;
}

/**
 * Whether this browser keeps a session to restore (a token set, or a refresh token to renew one):
 * a start then restores it rather than showing the login page, unless the platform refuses it.
 */
export function hasKeptSession(): boolean {
  return readStoredTokens() !== null || !!storageGet("local", REFRESH_TOKEN_KEY);
}

export function getAccessToken(): string | null {
  const token = getUsableTokens()?.accessToken;
  return typeof token === "string" && token !== "" ? token : null;
}

export function currentScopes(): string[] {
  const tokens = getUsableTokens();
  if (!tokens) return [];
  if (Array.isArray(tokens.scopes)) return tokens.scopes.filter((s): s is string => typeof s === "string");
  const payload = readJwtPayload(tokens.accessToken);
  if (Array.isArray(payload?.scopes)) return (payload.scopes as unknown[]).filter((s): s is string => typeof s === "string");
  if (typeof payload?.scope === "string") return payload.scope.split(" ").filter((s) => s !== "");
  return [];
}

function identityOf(tokens: TokenSet | null): string | null {
  return tokens && typeof tokens.accessToken === "string" && tokens.accessToken !== ""
    ? userKeyOf(tokens.accessToken, tokens.orgId)
    : null;
}

export function currentUserKey(): string | null {
  const tokens = readStoredTokens();
  if (tokens?.accessToken) return userKeyOf(tokens.accessToken, tokens.orgId);
  return storageGet("local", USER_KEY_KEY);
}

let lastIdentity: string | null | undefined;
function ensureIdentity(): string | null {
  if (lastIdentity === undefined) lastIdentity = identityOf(readStoredTokens());
  return lastIdentity;
}
/** The identity (user key) the listeners were last told about. */
export function currentIdentity(): string | null {
  return ensureIdentity();
}

export function notify(tokens: TokenSet | null): void {
  ensureIdentity();
  for (const listener of [...tokensListeners]) {
    try {
      listener(tokens);
    } catch (error) {
      console.error("[auth] onTokensChanged handler error:", error);
    }
  }
  const identity = identityOf(tokens);
  if (identity !== lastIdentity) {
    const previous = lastIdentity ?? null;
    lastIdentity = identity;
    for (const listener of [...userListeners]) {
      try {
        listener(identity, previous);
      } catch (error) {
        console.error("[auth] onUserChanged handler error:", error);
      }
    }
  }
}

export function onTokensChanged(listener: TokensListener): () => void {
  tokensListeners.add(listener);
  return () => tokensListeners.delete(listener);
}

export function onUserChanged(listener: UserListener): () => void {
  ensureIdentity();
  userListeners.add(listener);
  return () => userListeners.delete(listener);
}

/**
 * Stores a token set. Returns the shared write it started, or null when none
 * was started (flag off, incomplete set, or no host).
 */
export function storeTokens(tokens: TokenSet, displayName?: string | null, writeShared = true): Promise<unknown> | null {
  ensureIdentity();
  bumpGeneration();
  storageSet("session", TOKENS_KEY, JSON.stringify(tokens));
  if (displayName != null) {
    storageSet("session", DISPLAY_NAME_KEY, displayName);
    storageSet("local", DISPLAY_NAME_KEY, displayName);
  }
  if (tokens.refreshToken) storageSet("local", REFRESH_TOKEN_KEY, tokens.refreshToken);
  storageSet("local", USER_KEY_KEY, userKeyOf(tokens.accessToken, tokens.orgId));
  if (tokens.orgId) storageSet("local", SELECTED_ORG_KEY, tokens.orgId);
  setSessionNotice(null);
  let started: Promise<unknown> | null = null;
  if (writeShared && tokens.accessToken && tokens.refreshToken && Number.isFinite(tokens.expiresAt) && sharedWriter) {
    started = sharedWriter(tokens);
  }
  notify(tokens);
  return started;
}

export function clearSession(): void {
  ensureIdentity();
  bumpGeneration();
  storageRemove("local", REFRESH_TOKEN_KEY);
  storageRemove("local", SELECTED_ORG_KEY);
  storageRemove("local", USER_KEY_KEY);
  for (const kind of ["session", "local"] as const) {
    storageRemove(kind, DISPLAY_NAME_KEY);
    storageRemove(kind, AVATAR_URL_KEY);
  }
  storageRemove("session", TOKENS_KEY);
  storageRemove("session", AUTH_SOURCE_KEY);
  notify(null);
}

/** The stored display name, or null when none is stored. */
export function storedDisplayName(): string | null {
  return storageGet("session", DISPLAY_NAME_KEY) ?? storageGet("local", DISPLAY_NAME_KEY);
}

export function getDisplayName(): string {
  return storedDisplayName() ?? "用户";
}
