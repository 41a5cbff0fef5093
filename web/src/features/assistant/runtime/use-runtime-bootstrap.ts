// Keeps the local gateway running for the signed-in user: status check, start
// and retry, progress, restarts, and the hand-over of renewed access tokens.

import { useCallback, useEffect, useRef, useState } from "react";
import { forgetRemoteCommands } from "../commands/command-table";
import type { GatewayEndpoint } from "../gateway/gateway-connection";
import { useOpenclawHostBridge } from "../host/host-bridge";
import { useOpenclawHostContext, type OpenclawHostContextValue } from "../host/host-context";
import { assistantUserKey, claimStoredState } from "./assistant-user";
import {
  DOWNLOAD_PROGRESS_EVENT,
  fetchEndpoint,
  fetchRuntimeStatus,
  readDownloadProgress,
  refreshRuntimeJwt,
  rejectionText,
  RUNTIME_RESTARTED_EVENT,
  startRuntime,
  type DownloadProgress,
  type RuntimeIdentity,
} from "./runtime-commands";

/** Statuses of a start that runs elsewhere (another view, another process). */
const IN_PROGRESS = new Set(["downloading", "installing", "spawning"]);
/** How often a view that did not start the runtime itself asks again while a start is under way. */
export const RECHECK_MS = 2_000;
export const RESTART_REFETCH_MS = 200;

export interface RuntimeBootstrapState {
  state: string;
  endpoint: GatewayEndpoint | null;
  error: string | null;
  progress: DownloadProgress | null;
  /** Starts the runtime (the failure screen's retry). */
  start(): void;
  /**
   * The panel's way back once its client has stopped trying to connect: the status check of a
   * mount (starting the runtime when it is idle or failed), which hands over a new endpoint
   * object, so the client connects afresh and the offline queue goes once it is open.
   */
  reconnect(): void;
  /** While a reconnect runs: the panel stays shown with its old endpoint meanwhile. */
  reconnecting: boolean;
}

/** The signed-in user a call to the program is made for, as the host context names them. */
function identityOf(host: OpenclawHostContextValue): RuntimeIdentity | null {
  const tokens = host.authTokens;
  return tokens?.accessToken ? { jwt: tokens.accessToken, enterpriseId: tokens.orgId ?? null } : null;
}

function userKeyOf(identity: RuntimeIdentity | null): string | null {
  return identity ? assistantUserKey(identity.jwt, identity.enterpriseId) : null;
}

/** An endpoint with the user it was fetched for: the panel is handed only the signed-in user's. */
interface HeldEndpoint {
  endpoint: GatewayEndpoint;
  owner: string | null;
}

/** Runs `listen` for the life of the view; a registration that resolves after unmount is removed at once. */
function useHostEvent(event: string, handler: (payload: unknown) => void) {
  const bridge = useOpenclawHostBridge();
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let active = true;
    bridge.listen(event, (message) => latest.current(message?.payload)).then(
      (off) => {
        if (active) unlisten = off;
        else off();
      },
      (error: unknown) => console.error(`[openclaw] listen ${event} failed:`, error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [bridge, event]);
}

export function useRuntimeBootstrap(): RuntimeBootstrapState {
  const bridge = useOpenclawHostBridge();
  const host = useOpenclawHostContext();
  const accessToken = host.authTokens?.accessToken ?? null;
  const orgId = host.authTokens?.orgId ?? null;
  const userKey = accessToken ? assistantUserKey(accessToken, orgId) : null;

  const [state, setState] = useState("idle");
  const [held, setHeld] = useState<HeldEndpoint | null>(null);
  // Another user's endpoint (a reply that came after a change of user) is never shown.
  const endpoint = held && held.owner === userKey ? held.endpoint : null;
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  /** A transitional status reported by the shell, with a counter so that equal reports re-arm the re-check. */
  const [reported, setReported] = useState<{ status: string; at: number } | null>(null);

  const latest = useRef({ bridge, host });
  latest.current = { bridge, host };
  const mounted = useRef(true);
  const pendingStarts = useRef(0);
  const previousToken = useRef<{ token: string | null; userKey: string | null } | undefined>(undefined);
  const reports = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // What the browser keeps of the assistant belongs to one user: before the panel can read it for
  // this user, another user's goes (it runs before the status check below asks anything).
  useEffect(() => {
    if (userKey !== null && claimStoredState(userKey)) forgetRemoteCommands();
  }, [userKey]);

  const [reconnecting, setReconnecting] = useState(false);
  const reconnectRuns = useRef(false);

  /** Resolves when the start (and the endpoint fetch after it) is over, whatever its outcome. */
  const start = useCallback((): Promise<void> => {
    const { bridge: b, host: h } = latest.current;
    const identity = identityOf(h);
    setError(null);
    setState("downloading");
    setReported(null);
    pendingStarts.current += 1;
    return (async () => {
      try {
        await startRuntime(b, {
          jwt: h.authTokens?.accessToken ?? "",
          coreBaseUrl: h.coreBaseUrl,
          enterpriseId: h.authTokens?.orgId ?? null,
        });
        if (!mounted.current) return;
        setState("running");
        const next = await fetchEndpoint(b, identity);
        if (mounted.current && next) setHeld({ endpoint: next, owner: userKeyOf(identity) });
      } catch (reason) {
        if (!mounted.current) return;
        setState("failed");
        setError(rejectionText(reason));
      } finally {
        pendingStarts.current -= 1;
      }
    })();
  }, []);

  /** One status check; `isCancelled` drops replies of a check that a newer token set replaced. */
  const check = useCallback(
    async (isCancelled: () => boolean) => {
      const b = latest.current.bridge;
      // Asked for the signed-in user: a gateway of another user reads as not running.
      const identity = identityOf(latest.current.host);
      try {
        const status = await fetchRuntimeStatus(b, identity);
        if (isCancelled()) return;
        if (status === "running") {
          const next = await fetchEndpoint(b, identity);
          if (!next || !mounted.current) return;
          setHeld({ endpoint: next, owner: userKeyOf(identity) });
          setState("running");
          setReported(null);
        } else if (status === "idle" || status === "failed") {
          await start();
        } else {
          setState(status);
          setReported(IN_PROGRESS.has(status) ? { status, at: ++reports.current } : null);
        }
      } catch (reason) {
        if (!isCancelled()) setError(rejectionText(reason));
      }
    },
    [start],
  );

  useHostEvent(DOWNLOAD_PROGRESS_EVENT, (payload) => {
    const next = readDownloadProgress(payload);
    if (next) setProgress(next);
  });

  const restartTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useHostEvent(RUNTIME_RESTARTED_EVENT, () => {
    setHeld(null);
    if (restartTimer.current) clearTimeout(restartTimer.current);
    restartTimer.current = setTimeout(() => {
      restartTimer.current = null;
      const identity = identityOf(latest.current.host);
      fetchEndpoint(latest.current.bridge, identity).then(
        (next) => {
          if (!next || !mounted.current) return;
          setHeld({ endpoint: next, owner: userKeyOf(identity) });
          setState("running");
        },
        (reason: unknown) => console.error("[openclaw] re-fetch endpoint after restart failed:", reason),
      );
    }, RESTART_REFETCH_MS);
  });
  useEffect(
    () => () => {
      if (restartTimer.current) clearTimeout(restartTimer.current);
    },
    [],
  );

  // Status check at mount and on every change of the token set.
  useEffect(() => {
    let cancelled = false;
    void check(() => cancelled || !mounted.current);
    return () => {
      cancelled = true;
    };
  }, [accessToken, orgId, check]);

  // A start that runs elsewhere: ask again every 2 s until the status moves on.
  useEffect(() => {
    if (!reported || pendingStarts.current > 0) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      if (pendingStarts.current === 0) void check(() => cancelled || !mounted.current);
    }, RECHECK_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [reported, check, accessToken, orgId]);

  // Token hand-over to a running runtime: a renewed token of the same user only. Another user's
  // token never goes beside the gateway of the user before (their own start follows).
  const hostRole = host.hostRole;
  useEffect(() => {
    const previous = previousToken.current;
    previousToken.current = { token: accessToken, userKey };
    if (!accessToken || previous === undefined || previous.token === accessToken || previous.userKey !== userKey) return;
    if (state !== "running" || hostRole !== "owner") return;
    refreshRuntimeJwt(latest.current.bridge, accessToken, orgId).catch((reason: unknown) =>
      console.error("[openclaw] refresh_openclaw_jwt failed:", reason),
    );
  }, [accessToken, orgId, userKey, state, hostRole]);

  const reconnect = useCallback(() => {
    if (reconnectRuns.current) return;
    reconnectRuns.current = true;
    setReconnecting(true);
    void check(() => !mounted.current).finally(() => {
      reconnectRuns.current = false;
      if (mounted.current) setReconnecting(false);
    });
  }, [check]);

  const retry = useCallback(() => void start(), [start]);
  return { state, endpoint, error, progress, start: retry, reconnect, reconnecting };
}
