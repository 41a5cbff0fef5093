// The shared session record that a desktop host may keep for the user. Host
// session commands run strictly one after another; a host that does not offer
// them answers "not found", which counts as success: the page then works from
// browser storage alone.

import { invoke, isCommandNotFound, isDesktopHost, listen, type Unlisten } from "../../../host/bridge";
import { sleep } from "../../../lib/async/sleep";
import { errorText } from "../../../lib/errors/error-text";
import { userKeyOf } from "../utils/jwt";
import {
  clearSession,
  currentUserKey,
  readStoredTokens,
  sessionGeneration,
  setSharedWriter,
  storedDisplayName,
  storeTokens,
  type TokenSet,
} from "./tokens";

export interface ExpectedSession {
  accessToken: string | null;
  refreshToken: string | null;
  userKey: string | null;
  updatedAt: string | number | null;
}

export interface SharedRecord {
  loggedOut?: boolean;
  accessToken?: string;
  refreshToken?: string;
  idToken?: string | null;
  expiresAt?: number;
  orgId?: string | null;
  scopes?: string[];
  userKey?: string | null;
  updatedAt?: string | number | null;
}

export const NO_SHARED_RECORD: ExpectedSession = { accessToken: null, refreshToken: null, userKey: null, updatedAt: null };

const LOCK_BUSY_DELAYS_MS = [100, 200];

let chainTail: Promise<void> = Promise.resolve();
let latestCommand: Promise<unknown> = Promise.resolve();

/** The promise of the latest shared-session command. */
export function lastSessionWrite(): Promise<unknown> {
  return latestCommand;
}

/** Resolves when every host session command issued so far has settled. */
export function sessionCommandsSettled(): Promise<void> {
  return chainTail;
}

async function callWithRetry(name: string, args: Record<string, unknown>): Promise<unknown> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await invoke(name, args);
    } catch (error) {
      if (isCommandNotFound(error)) return null;
      if (errorText(error).includes("session lock busy") && attempt < LOCK_BUSY_DELAYS_MS.length) {
        await sleep(LOCK_BUSY_DELAYS_MS[attempt]);
        continue;
      }
      throw error;
    }
  }
}

/** Runs a host session command after every earlier one; outside the host nothing happens. */
export function invokeSessionCommand(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (!isDesktopHost()) return Promise.resolve(undefined);
  const run = chainTail.then(() => callWithRetry(name, args));
  chainTail = run.then(
    () => undefined,
    () => undefined,
  );
  latestCommand = run;
  run.catch(() => undefined);
  return run;
}

function pageHost(): string {
  try {
    return window.location.hostname || "desktop";
  } catch {
    return "desktop";
  }
}

export function sharedRecordOf(tokens: TokenSet, expected?: ExpectedSession): Record<string, unknown> {
  const record: Record<string, unknown> = {
    accessToken: tokens.accessToken,
    refreshToken: tokens.refreshToken,
    expiresAt: tokens.expiresAt,
    idToken: tokens.idToken ?? null,
    orgId: tokens.orgId ?? null,
    scopes: Array.isArray(tokens.scopes) ? tokens.scopes : [],
    userKey: userKeyOf(tokens.accessToken, tokens.orgId),
    updatedBy: pageHost(),
  };
  if (expected) record.expectedSession = expected;
  return record;
}

export function writeSharedSession(tokens: TokenSet, expected?: ExpectedSession): Promise<unknown> {
  return invokeSessionCommand("write_session_credential", sharedRecordOf(tokens, expected));
}

setSharedWriter((tokens) => (isDesktopHost() ? writeSharedSession(tokens) : null));

function asRecord(value: unknown): SharedRecord | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as SharedRecord) : null;
}

/** Reads the shared record; null when there is none or the host has no store. */
export async function readSharedRecord(): Promise<SharedRecord | null> {
  try {
    return asRecord(await invoke("read_session_credential", {}));
  } catch (error) {
    if (isCommandNotFound(error)) return null;
    throw error;
  }
}

function expectedFrom(record: SharedRecord | null): ExpectedSession {
  if (!record) return { ...NO_SHARED_RECORD };
  const accessToken = typeof record.accessToken === "string" && record.accessToken ? record.accessToken : null;
  return {
    accessToken,
    refreshToken: typeof record.refreshToken === "string" && record.refreshToken ? record.refreshToken : null,
    userKey: accessToken ? (record.userKey ?? userKeyOf(accessToken, record.orgId)) : null,
    updatedAt: record.updatedAt ?? null,
  };
}

/**
 * Reads the shared record as the expectation for a later compare-and-swap
 * write. Fails with "session changed" for a logged-out record and, without
 * force, for a record of another user (clearing the local session).
 */
export async function readExpectedSession(force: boolean): Promise<ExpectedSession | undefined> {
  if (!isDesktopHost()) return undefined;
  await chainTail;
  let record: SharedRecord | null;
  try {
    const answer = await invoke("read_session_credential", {});
    record = asRecord(answer);
  } catch (error) {
    if (isCommandNotFound(error)) return undefined;
    throw error;
  }
  const current = currentUserKey();
  const otherUser =
    !force && !!record?.accessToken && !!current && userKeyOf(record.accessToken, record.orgId) !== current;
  if (record?.loggedOut || otherUser) {
    if (!force) clearSession();
    throw new Error("session changed");
  }
  return expectedFrom(record);
}

export function tokenSetFromRecord(record: SharedRecord, fallbackIdToken = ""): TokenSet {
  return {
    accessToken: record.accessToken as string,
    refreshToken: record.refreshToken as string,
    idToken: typeof record.idToken === "string" ? record.idToken : fallbackIdToken,
    expiresAt: record.expiresAt as number,
    orgId: (record.orgId as string) ?? "",
    scopes: Array.isArray(record.scopes) ? record.scopes : [],
  };
}

/** Adopts a newer shared session of the same user and enterprise, if there is one. */
export async function adoptSharedSession(enterpriseId: string | null | undefined): Promise<TokenSet | null> {
  const current = currentUserKey();
  if (!isDesktopHost() || !current || !enterpriseId) return null;
  const generation = sessionGeneration();
  try {
    const record = asRecord(await invoke("read_session_credential", {}));
    if (sessionGeneration() !== generation || !record) return null;
    if (!record.accessToken || !record.refreshToken) return null;
    if (userKeyOf(record.accessToken, record.orgId) !== current) return null;
    if (record.orgId !== enterpriseId) return null;
    const stored = readStoredTokens();
    if (typeof record.expiresAt !== "number" || record.expiresAt < (stored?.expiresAt ?? 0)) return null;
    if (record.refreshToken === stored?.refreshToken) return null;
    const tokens = tokenSetFromRecord(record, stored?.idToken ?? "");
    storeTokens(tokens, storedDisplayName(), false);
    return tokens;
  } catch {
    return null;
  }
}

/** Listens to the host's session events; resolves with the release of both subscriptions. */
export async function subscribeSharedSessionEvents(onChange: () => void): Promise<Unlisten> {
  if (!isDesktopHost()) return () => {};
  let first: Unlisten | null = null;
  try {
    first = await listen("korvex-identity-changed", () => onChange());
    const second = await listen("korvex-session-changed", () => onChange());
    const release = first;
    return () => {
      release();
      second();
    };
  } catch {
    first?.();
    return () => {};
  }
}
