import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { storageSet } from "../../../lib/safe-storage";
import {
  followSession,
  headlessLogin,
  keepSessionAlive,
  logoutSession,
  refreshTokens,
  SESSION_CHANGED,
  sessionRestoredOnce,
  storeTokensWithRollback,
  type Credentials,
  type SessionOptions,
} from "../session/session-core";
import {
  AUTH_SOURCE_KEY,
  isSessionLive,
  onTokensChanged,
  readStoredTokens,
  storedDisplayName,
  type TokenSet,
} from "../session/tokens";
import { errorText } from "../../../lib/errors/error-text";

export const KEEP_ALIVE_INTERVAL_MS = 60_000;

interface SessionState {
  isAuthenticated: boolean;
  isLoading: boolean;
  tokens: TokenSet | null;
  displayName: string | null;
  error: string | null;
}

export interface AuthContextValue extends SessionState {
  login(credentials: Credentials): Promise<TokenSet>;
  logout(): Promise<boolean>;
  refresh(enterpriseId?: string | null): Promise<TokenSet>;
  sync(): void;
}

const AuthContext = createContext<AuthContextValue | null>(null);

function readSessionState(): SessionState {
  return {
    isAuthenticated: isSessionLive(),
    isLoading: false,
    tokens: readStoredTokens(),
    displayName: storedDisplayName(),
    error: null,
  };
}

export function AuthProvider({ children, apiBaseEnv }: { children: ReactNode; apiBaseEnv?: string }) {
  // Loading until the first restore has settled, unless one settled before the first render.
  const [state, setState] = useState<SessionState>(() => ({ ...readSessionState(), isLoading: !sessionRestoredOnce() }));
  const options = useMemo<SessionOptions>(() => ({ apiBaseEnv }), [apiBaseEnv]);

  const sync = useCallback(() => setState(readSessionState()), []);

  useEffect(() => {
    const stopFollowing = followSession(options, sync);
    const offTokens = onTokensChanged(() => sync());
    return () => {
      stopFollowing();
      offTokens();
    };
  }, [options, sync]);

  useEffect(() => {
    const keepAlive = () => void keepSessionAlive(options).catch(() => undefined);
    const onVisibility = () => {
      if (document.visibilityState === "visible") keepAlive();
    };
    window.addEventListener("focus", keepAlive);
    window.addEventListener("online", keepAlive);
    document.addEventListener("visibilitychange", onVisibility);
    const timer = window.setInterval(keepAlive, KEEP_ALIVE_INTERVAL_MS);
    return () => {
      window.removeEventListener("focus", keepAlive);
      window.removeEventListener("online", keepAlive);
      document.removeEventListener("visibilitychange", onVisibility);
      window.clearInterval(timer);
    };
  }, [options]);

  const login = useCallback(
    async (credentials: Credentials) => {
      setState((s) => ({ ...s, isLoading: true, error: null }));
      try {
        const tokens = await headlessLogin(credentials, options);
        await storeTokensWithRollback(tokens, `${credentials.companyName} · ${credentials.username}`);
        storageSet("session", AUTH_SOURCE_KEY, "login");
        sync();
        if (!isSessionLive()) throw new Error(SESSION_CHANGED);
        return tokens;
      } catch (error) {
        setState((s) => ({ ...s, isLoading: false, error: errorText(error, "登录失败") }));
        throw error;
      }
    },
    [options, sync],
  );

  const logout = useCallback(async () => {
    try {
      await logoutSession({ ...options, redirectTo: null });
      return true;
    } catch (error) {
      setState((s) => ({ ...s, error: errorText(error, "退出失败") }));
      return false;
    }
  }, [options]);

  const refresh = useCallback(
    async (enterpriseId?: string | null) => {
      try {
        return await refreshTokens(enterpriseId, options);
      } finally {
        sync();
      }
    },
    [options, sync],
  );

  const value = useMemo<AuthContextValue>(
    () => ({ ...state, login, logout, refresh, sync }),
    [state, login, logout, refresh, sync],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth() must be called inside <AuthProvider>");
  return value;
}
