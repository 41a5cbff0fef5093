// Application-wide sign-in state: the access token and enterprise of the
// current session, kept in step with the session core.

import { create } from "zustand";
import { CORE_API_URL_SETTING } from "../../../config/build-settings";
import { PRODUCT_ID } from "../../../config/product";
import { bindAccessState } from "../../../lib/access/access-state";
import { storeDeleteKey } from "../../../host/bridge";
import { decodeJwtPayload } from "../utils/jwt";
import {
  exchangeLauncherTicket,
  logoutSession,
  restoreSession,
  storeTokensWithRollback,
  type SessionOptions,
} from "../session/session-core";
import { getUsableTokens, isSessionLive, onTokensChanged, type TokenSet } from "../session/tokens";

const sessionOptions = (): SessionOptions => ({ apiBaseEnv: CORE_API_URL_SETTING, productId: PRODUCT_ID });

export interface AuthState {
  token: string | null;
  enterpriseId: string | null;
  setToken(token: string): Promise<void>;
  loginWithDevToken(token: string, enterpriseId?: string): Promise<void>;
  exchangeTicket(ticket: string): Promise<boolean>;
  logout(): Promise<void>;
  hydrate(): Promise<void>;
}

function firstText(...values: unknown[]): string | null {
  for (const value of values) if (typeof value === "string" && value !== "") return value;
  return null;
}

/** Token and enterprise of a token set; both null unless it is unexpired and decodable. */
export function deriveAuth(tokens: TokenSet | null, now = Date.now()): Pick<AuthState, "token" | "enterpriseId"> {
  const none = { token: null, enterpriseId: null };
  if (!tokens || !tokens.accessToken) return none;
  if (typeof tokens.expiresAt !== "number" || !Number.isFinite(tokens.expiresAt) || tokens.expiresAt <= now) return none;
  let payload: Record<string, unknown>;
  try {
    payload = decodeJwtPayload(tokens.accessToken);
  } catch {
    return none;
  }
  return { token: tokens.accessToken, enterpriseId: firstText(tokens.orgId, payload.enterprise_id, payload.org_id) };
}

/** Removes the token key of the host's store file; every failure is ignored. */
export async function removeStoreFileToken(): Promise<void> {
  try {
    await storeDeleteKey("auth.json", "token");
  } catch {
    /* no host, or no such store */
  }
}

export const useAuthStore = create<AuthState>()((set, get) => ({
  token: null,
  enterpriseId: null,
  async setToken(token) {
    try {
      await get().loginWithDevToken(token);
    } catch {
      console.error("Invalid token");
    }
  },
  async loginWithDevToken(token, enterpriseId) {
    const payload = decodeJwtPayload(token);
    const exp = payload.exp;
    if (typeof exp !== "number" || !(exp * 1000 > Date.now())) throw new Error("Expired token");
    const scope = payload.scope;
    await storeTokensWithRollback(
      {
        accessToken: token,
        refreshToken: "",
        idToken: "",
        expiresAt: exp * 1000,
        orgId: firstText(enterpriseId, payload.enterprise_id, payload.org_id) ?? "",
        scopes: typeof scope === "string" ? scope.split(" ") : [],
      },
      "Dev User",
    );
  },
  exchangeTicket(ticket) {
    return exchangeLauncherTicket(ticket, sessionOptions());
  },
  async logout() {
    set({ token: null, enterpriseId: null });
    try {
      await logoutSession({ ...sessionOptions(), redirectTo: null });
    } catch (error) {
      // The session was kept (the host could not clear its shared copy): stay signed in.
      set(deriveAuth(isSessionLive() ? getUsableTokens() : null));
      throw error;
    }
    await removeStoreFileToken();
  },
  async hydrate() {
    try {
      await restoreSession(sessionOptions());
    } catch {
      /* ignored: the derivation below decides */
    }
    set(deriveAuth(isSessionLive() ? getUsableTokens() : null));
    void removeStoreFileToken();
  },
}));

onTokensChanged((tokens) => {
  useAuthStore.setState(deriveAuth(tokens));
  if (!tokens) void removeStoreFileToken();
});

// Features read the session through lib/access.
bindAccessState(useAuthStore);
