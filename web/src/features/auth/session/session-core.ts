// Sign-in, refresh, launcher hand-off, restore and sign-out against the core
// platform. A session generation orders competing actions: every operation
// notes it when it starts and drops its result once it has moved.

import { BuildSettings, CORE_API_URL } from "../../../config/build-settings";
import { isDesktopHost, invoke } from "../../../host/bridge";
import { serviceMessage } from "../../../lib/errors/service-message";
import { platformFetch, PlatformUnreachableError } from "../../../lib/api/platform-fetch";
import { sameOrigin } from "../../../lib/api/same-origin";
import { sleep } from "../../../lib/async/sleep";
import { errorText } from "../../../lib/errors/error-text";
import { setSessionNotice } from "./session-notice";
import { navigatePage } from "../../../lib/navigation";
import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";
import { userKeyOf } from "../utils/jwt";
import {
  NO_SHARED_RECORD,
  invokeSessionCommand,
  readExpectedSession,
  adoptSharedSession,
  sessionCommandsSettled,
  subscribeSharedSessionEvents,
  tokenSetFromRecord,
  writeSharedSession,
  type ExpectedSession,
  type SharedRecord,
} from "./shared-session";
import {
  AUTH_SOURCE_KEY,
  AVATAR_URL_KEY,
  DISPLAY_NAME_KEY,
  notify,
  REFRESH_TOKEN_KEY,
  SELECTED_ORG_KEY,
  bumpGeneration,
  clearSession,
  currentUserKey,
  getUsableTokens,
  isSessionLive,
  readStoredTokens,
  sessionGeneration,
  storedDisplayName,
  storeTokens,
  type TokenSet,
} from "./tokens";

export interface SessionOptions {
  apiBase?: string;
  apiBaseEnv?: string;
  mockEnv?: string;
  productId?: string;
  redirectTo?: string | null;
  onAfterClear?: () => void | Promise<void>;
}

export interface Credentials {
  companyName: string;
  username: string;
  password: string;
}

export interface TokenReply {
  access_token?: unknown;
  refresh_token?: unknown;
  id_token?: unknown;
  expires_in?: unknown;
  expires_at?: unknown;
  org_id?: unknown;
  scopes?: unknown;
}

export const LOGIN_FAILED = "登录失败，请检查公司名称、用户名和密码";
export const SCOPE_DENIED = "当前账号未获授权使用此应用，请联系管理员单独授权。";
export const SESSION_CHANGED = "session changed";
export const STALE_REFRESH_REQUEST = "会话已变更，忽略旧续期请求";
export const STALE_REFRESH_RESPONSE = "会话已变更，忽略旧续期响应";
export const SESSION_EXPIRED = "会话已过期，请重新登录";
export const refreshUnavailable = (status: number) => `会话续期暂时失败（HTTP ${status}），请稍后重试`;

const KEEP_ALIVE_WINDOW_MS = 300_000;
const FRESH_ENOUGH_MS = 30_000;
const MOCK_DELAY_MS = 800;

let defaultProductId = "";
export function setDefaultProductId(id: string): void {
  defaultProductId = id;
}
export function productIdOf(options: SessionOptions = {}): string {
  return options.productId ?? defaultProductId;
}

export function resolveApiBase(options: SessionOptions = {}): string {
  if (options.apiBase) return options.apiBase.replace(/\/$/, "");
  const fromSettings = BuildSettings[options.apiBaseEnv ?? "VITE_API_BASE"];
  // Without a named setting the session core talks to the core API base the front end was built with.
  const base = typeof fromSettings === "string" && fromSettings ? fromSettings : CORE_API_URL;
  return base.replace(/\/$/, "");
}

function isMockAuth(options: SessionOptions = {}): boolean {
  return BuildSettings[options.mockEnv ?? "VITE_MOCK_AUTH"] === "true";
}

function mockTokenSet(enterpriseId?: string | null): TokenSet {
  return {
    accessToken: "mock.eyJzdWIiOiJtb2NrLXVzZXIifQ.mock",
    refreshToken: "mock-refresh-token",
    idToken: "mock-id-token",
    expiresAt: Date.now() + 24 * 3600 * 1000,
    orgId: enterpriseId || "mock-enterprise",
    scopes: [],
  };
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function nonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

async function postJson(url: string, body: unknown): Promise<Response> {
  return platformFetch(url, {
    method: "POST",
    credentials: "include",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

/** Passes when the scopes grant this product (or the product needs no grant). */
export function assertProductScope(scopes: string[], productId: string): void {
  if (!productId || productId === "launcher") return;
  if (scopes.includes("platform:admin") || scopes.includes(`launcher:${productId}:read`)) return;
  throw new Error(SCOPE_DENIED);
}

export async function headlessLogin(credentials: Credentials, options: SessionOptions = {}): Promise<TokenSet> {
  const generation = bumpGeneration();
  if (isMockAuth(options)) {
    await sleep(MOCK_DELAY_MS);
    if (sessionGeneration() !== generation) throw new Error(SESSION_CHANGED);
    return mockTokenSet();
  }
  const productId = productIdOf(options);
  const response = await postJson(`${resolveApiBase(options)}/auth/headless-login`, { ...credentials, productId });
  if (!response.ok) {
    // The platform's `message` when it is one; a status phrase, a framework's stand-in ("No
    // message available") or an upstream page is not, and the login's own text stands instead.
    const body = (await readJson(response)) as { message?: unknown } | null;
    throw new Error(serviceMessage(body?.message) || LOGIN_FAILED);
  }
  const reply = (await readJson(response)) as TokenReply | null;
  // A newer sign-in, hand-off or sign-out while the answer arrived makes this one stale.
  if (sessionGeneration() !== generation) throw new Error(SESSION_CHANGED);
  const expiresIn = Number(reply?.expires_in);
  if (!reply || !nonEmpty(reply.access_token) || !Number.isFinite(expiresIn)) throw new Error(LOGIN_FAILED);
  const scopes = stringList(reply.scopes);
  assertProductScope(scopes, productId);
  return {
    accessToken: reply.access_token,
    refreshToken: nonEmpty(reply.refresh_token) ? reply.refresh_token : "",
    idToken: nonEmpty(reply.id_token) ? reply.id_token : "",
    expiresAt: Date.now() + expiresIn * 1000,
    orgId: nonEmpty(reply.org_id) ? reply.org_id : "",
    scopes,
  };
}

const pendingRefreshes = new Map<string, Promise<TokenSet>>();

export function refreshTokens(enterpriseId?: string | null, options: SessionOptions = {}): Promise<TokenSet> {
  const base = resolveApiBase(options);
  const stored = readStoredTokens();
  const refreshToken = stored?.refreshToken || storageGet("local", REFRESH_TOKEN_KEY) || "";
  const orgId = enterpriseId || stored?.orgId || storageGet("local", SELECTED_ORG_KEY) || "";
  const key = JSON.stringify([base, orgId, refreshToken, sessionGeneration()]);
  const pending = pendingRefreshes.get(key);
  if (pending) return pending;
  const run = runRefresh(base, orgId, refreshToken, options).finally(() => pendingRefreshes.delete(key));
  pendingRefreshes.set(key, run);
  return run;
}

async function runRefresh(base: string, orgId: string, refreshToken: string, options: SessionOptions): Promise<TokenSet> {
  if (isMockAuth(options)) return getUsableTokens() ?? mockTokenSet(orgId);
  const host = isDesktopHost();
  if (host) {
    const before = sessionGeneration();
    const adopted = await adoptSharedSession(orgId);
    if (adopted) {
      if (adopted.expiresAt > Date.now() + FRESH_ENOUGH_MS) return adopted;
      refreshToken = adopted.refreshToken;
    } else if (sessionGeneration() !== before) {
      throw new Error(STALE_REFRESH_REQUEST);
    }
  }
  const generation = sessionGeneration();
  const expected: ExpectedSession | undefined = host ? await readExpectedSession(false) : undefined;
  if (sessionGeneration() !== generation) throw new Error(STALE_REFRESH_REQUEST);

  const noted = readStoredTokens();
  const body: Record<string, string> = {};
  if (orgId) body.organizationId = orgId;
  if (refreshToken) body.refreshToken = refreshToken;
  const response = await postJson(`${base}/auth/refresh`, body);

  if (response.status === 401 && sessionGeneration() === generation) {
    const adopted = await adoptSharedSession(orgId);
    if (adopted) {
      return adopted.expiresAt > Date.now() + FRESH_ENOUGH_MS ? adopted : refreshTokens(orgId, options);
    }
    if (sessionGeneration() !== generation) throw new Error(STALE_REFRESH_RESPONSE);
    // The platform ended the session: the login page says so instead of appearing unexplained.
    setSessionNotice(SESSION_EXPIRED);
    clearSession();
    storageRemove("local", REFRESH_TOKEN_KEY);
    throw new Error(SESSION_EXPIRED);
  }
  if (!response.ok) throw new Error(refreshUnavailable(response.status));
  if (sessionGeneration() !== generation) throw new Error(STALE_REFRESH_RESPONSE);

  const reply = (await readJson(response)) as TokenReply | null;
  const expiresIn = Number(reply?.expires_in);
  // A success without a usable token is treated like a temporary failure: the session is kept.
  if (!reply || !nonEmpty(reply.access_token) || !Number.isFinite(expiresIn)) {
    throw new Error(refreshUnavailable(response.status));
  }
  const next: TokenSet = {
    accessToken: reply.access_token,
    refreshToken: nonEmpty(reply.refresh_token) ? reply.refresh_token : refreshToken,
    idToken: nonEmpty(reply.id_token) ? reply.id_token : (noted?.idToken ?? ""),
    expiresAt: Date.now() + expiresIn * 1000,
    orgId: nonEmpty(reply.org_id) ? reply.org_id : orgId,
    scopes: Array.isArray(reply.scopes) ? stringList(reply.scopes) : Array.isArray(noted?.scopes) ? noted.scopes : [],
  };
  try {
    await writeSharedSession(next, expected);
  } catch (error) {
    if (errorText(error).includes(SESSION_CHANGED) && sessionGeneration() === generation) {
      await restoreSession(options);
    }
    throw error;
  }
  if (sessionGeneration() !== generation) throw new Error(STALE_REFRESH_RESPONSE);
  storeTokens(next, storedDisplayName(), false);
  return next;
}

/** Exchanges a launcher hand-off ticket for a session; true when it became the session. */
export async function exchangeLauncherTicket(ticket: string, options: SessionOptions = {}): Promise<boolean> {
  try {
    if (typeof ticket !== "string" || ticket.trim() === "") return false;
    const generation = bumpGeneration();
    const expected = await readExpectedSession(true);
    if (sessionGeneration() !== generation) return false;
    const productId = productIdOf(options);
    const response = await postJson(`${resolveApiBase(options)}/auth/launcher-handoff`, { ticket, productId });
    if (!response.ok) return false;
    if (sessionGeneration() !== generation) return false;
    const reply = (await response.json()) as TokenReply | null;
    if (!reply || typeof reply !== "object") return false;
    const expiresAt =
      reply.expires_at !== undefined && reply.expires_at !== null
        ? Number(reply.expires_at)
        : Date.now() + Number(reply.expires_in) * 1000;
    if (!nonEmpty(reply.access_token) || !nonEmpty(reply.refresh_token) || !nonEmpty(reply.org_id)) return false;
    if (!Number.isFinite(expiresAt) || expiresAt <= Date.now()) return false;
    const tokens: TokenSet = {
      accessToken: reply.access_token,
      refreshToken: reply.refresh_token,
      idToken: nonEmpty(reply.id_token) ? reply.id_token : "",
      expiresAt,
      orgId: reply.org_id,
      scopes: stringList(reply.scopes),
    };
    assertProductScope(tokens.scopes ?? [], productId);
    if (expected?.userKey && expected.userKey !== userKeyOf(tokens.accessToken, tokens.orgId)) return false;
    await writeSharedSession(tokens, expected);
    if (sessionGeneration() !== generation) return false;
    storeTokens(tokens, undefined, false);
    return true;
  } catch {
    return false;
  }
}

function differsFromStored(record: SharedRecord, stored: TokenSet | null): boolean {
  if (!stored) return true;
  return (
    record.accessToken !== stored.accessToken ||
    record.refreshToken !== stored.refreshToken ||
    record.orgId !== stored.orgId ||
    record.expiresAt !== stored.expiresAt ||
    (record.idToken ?? "") !== (stored.idToken ?? "") ||
    JSON.stringify(record.scopes) !== JSON.stringify(stored.scopes)
  );
}

let restoredOnce = false;

/**
 * Whether a restore has settled since the page loaded: the stored session is then the restored
 * one, and a screen that waits for the first restore can show at once (the application restores
 * before its first render).
 */
export function sessionRestoredOnce(): boolean {
  return restoredOnce;
}

/** Restores the session at start; true when a live session exists afterwards. */
export async function restoreSession(options: SessionOptions = {}): Promise<boolean> {
  try {
    return await restoreStoredSession(options);
  } finally {
    restoredOnce = true;
  }
}

async function restoreStoredSession(options: SessionOptions): Promise<boolean> {
  const generation = sessionGeneration();
  if (isDesktopHost()) {
    try {
      await sessionCommandsSettled();
      const answer = await invoke("read_session_credential", {});
      const record = answer && typeof answer === "object" ? (answer as SharedRecord) : null;
      if (sessionGeneration() !== generation) return isSessionLive();
      if (record?.loggedOut) {
        clearSession();
        return false;
      }
      if (!record && isSessionLive()) {
        const stored = readStoredTokens();
        if (stored) await writeSharedSession(stored, { ...NO_SHARED_RECORD });
        return true;
      }
      if (
        record &&
        nonEmpty(record.accessToken) &&
        nonEmpty(record.refreshToken) &&
        nonEmpty(record.orgId) &&
        Number.isFinite(record.expiresAt) &&
        differsFromStored(record, readStoredTokens())
      ) {
        if (userKeyOf(record.accessToken, record.orgId) !== currentUserKey()) clearSession();
        storeTokens(tokenSetFromRecord(record), undefined, false);
        if (isSessionLive()) return true;
      }
    } catch {
      /* the shared record is optional; go on with browser storage */
    }
  }
  if (sessionGeneration() !== generation && !readStoredTokens()) return false;
  if (isSessionLive()) return true;
  if (!storageGet("local", REFRESH_TOKEN_KEY)) return false;
  try {
    await refreshTokens(undefined, options);
    return true;
  } catch (error) {
    // Offline: the login page says why, and the keep-alive restores the session once the platform answers.
    if (error instanceof PlatformUnreachableError) setSessionNotice(error.message);
    return false;
  }
}

/**
 * Restores the session, then restores it again whenever another instance
 * changes the shared session, until the returned stop. `restored` runs once
 * the first restore has settled, unless stopped before.
 */
export function followSession(options: SessionOptions, restored: () => void): () => void {
  let stopped = false;
  void restoreSession(options)
    .catch(() => false)
    .then(() => {
      if (!stopped) restored();
    });
  let offEvents: (() => void) | null = null;
  void subscribeSharedSessionEvents(() => void restoreSession(options).catch(() => false)).then((off) => {
    if (stopped) off();
    else offEvents = off;
  });
  return () => {
    stopped = true;
    offEvents?.();
  };
}

/** Signs out here and at the platform; fails only when the host cannot clear its shared session. */
export async function logoutSession(options: SessionOptions = {}): Promise<void> {
  let generation = bumpGeneration();
  await invokeSessionCommand("clear_session_credential", {});
  if (sessionGeneration() !== generation) return;
  // The platform knows the session by its bearer: keep it for the sign-out request below.
  const bearer = readStoredTokens()?.accessToken || null;
  setSessionNotice(null);
  clearSession();
  generation = sessionGeneration();
  storageRemove("local", SELECTED_ORG_KEY);
  storageRemove("local", REFRESH_TOKEN_KEY);
  if (options.onAfterClear) await options.onAfterClear();
  if (sessionGeneration() !== generation) return;
  if (!isMockAuth(options)) {
    try {
      await platformFetch(`${resolveApiBase(options)}/auth/logout`, {
        method: "POST",
        credentials: "include",
        headers: bearer ? { Authorization: `Bearer ${bearer}` } : undefined,
      });
    } catch {
      /* the local session is gone either way */
    }
  }
  const target = "redirectTo" in options ? options.redirectTo : "/login";
  if (target && sessionGeneration() === generation) navigatePage(target);
}

/** Refreshes ahead of expiry, or restores when there is no usable set. */
export async function keepSessionAlive(options: SessionOptions = {}): Promise<void> {
  const usable = getUsableTokens();
  if (!usable) {
    await restoreSession(options);
    return;
  }
  if (!Number.isFinite(usable.expiresAt) || usable.expiresAt - Date.now() < KEEP_ALIVE_WINDOW_MS) {
    try {
      await refreshTokens(usable.orgId, options);
    } catch {
      /* the next round tries again */
    }
  }
}

/**
 * Fetch against the core platform with the session's credentials. The token
 * and enterprise headers go only to the core platform's own origin.
 */
export function authorizedFetch(path: string, init: RequestInit = {}, options: SessionOptions = {}): Promise<Response> {
  const base = resolveApiBase(options);
  const url = path.startsWith("http") ? path : `${base}${path.startsWith("/") ? path : `/${path}`}`;
  const headers = new Headers(init.headers);
  if (sameOrigin(url, base)) {
    const usable = getUsableTokens();
    if (usable?.accessToken) headers.set("Authorization", `Bearer ${usable.accessToken}`);
    if (usable?.orgId) headers.set("X-Enterprise-Id", usable.orgId);
  }
  return platformFetch(url, { ...init, headers, credentials: "include" });
}

const ROLLBACK_KEYS = [
  ["session", DISPLAY_NAME_KEY],
  ["local", DISPLAY_NAME_KEY],
  ["session", AVATAR_URL_KEY],
  ["local", AVATAR_URL_KEY],
  ["session", AUTH_SOURCE_KEY],
  ["local", AUTH_SOURCE_KEY],
] as const;

/**
 * Stores a token set and waits for its shared write; when that write fails
 * and nothing newer happened meanwhile, the previous session is put back.
 */
export async function storeTokensWithRollback(tokens: TokenSet, displayName?: string | null): Promise<void> {
  const previous = readStoredTokens();
  const noted = ROLLBACK_KEYS.map(([kind, key]) => [kind, key, storageGet(kind, key)] as const);
  const started = storeTokens(tokens, displayName);
  const generation = sessionGeneration();
  if (!started) return;
  try {
    await started;
  } catch (error) {
    if (sessionGeneration() === generation) {
      if (previous) storeTokens(previous, undefined, false);
      else clearSession();
      for (const [kind, key, value] of noted) {
        if (value === null) storageRemove(kind, key);
        else storageSet(kind, key, value);
      }
      notify(previous);
    }
    throw error;
  }
}
