// Keeps the local gateway running for the signed-in user: status check, start
// and retry, progress, restarts, and the hand-over of renewed access tokens.

import { useCallback, useEffect, useRef, useState } from "react";
import { forgetRemoteCommands } from "../commands/command-table";
import type { GatewayEndpoint, GatewayStatus } from "../gateway/gateway-connection";
import { gatewayStopReason } from "./gateway-stop";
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
  type StatusCheckArgs,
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
  /**
   * Set when the program gave up the gateway the panel was using (it stopped it, or found it
   * gone): why, in the interface's words. The panel stays, with its session and messages, while
   * a new gateway starts; the notice stays until dismissed or the next one.
   */
  stopped: GatewayStopNotice | null;
  dismissStopped(): void;
  /** The panel tells how its connection to the gateway stands (a working one is proof of life). */
  reportConnection(status: GatewayStatus): void;
}

export interface GatewayStopNotice {
  reason: string;
  /** The program's own words. */
  detail: string;
}

/** The same gateway: same address, same token (a restarted gateway has a new token). */
function sameGateway(a: GatewayEndpoint, b: GatewayEndpoint): boolean {
  return a.ws_url === b.ws_url && a.token === b.token;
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
  const [stopped, setStopped] = useState<GatewayStopNotice | null>(null);
  /** Whether the panel's connection works right now (open past its handshake; silent ones are given up). */
  const socketWorking = useRef(false);
  const reportConnection = useCallback((status: GatewayStatus) => {
    const working = status === "open";
    const reached = working && !socketWorking.current;
    socketWorking.current = working;
    if (!reached) return;
    // The connection reached hello-ok, so frames come from the gateway: the program hears of it
    // (a status check with a working connection), and the health misses of earlier checks (a page
    // load while the gateway was busy) count no more. Its reply changes nothing here.
    const identity = identityOf(latest.current.host);
    fetchRuntimeStatus(latest.current.bridge, identity, { purpose: "look", socket: "working" }).catch((reason: unknown) =>
      console.error("[openclaw] telling the program the connection works failed:", reason),
    );
  }, []);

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

  /**
   * One status check; `isCancelled` drops replies of a check that a newer token set replaced.
   * A page load or a renewal only looks ("look"); the panel's 重新连接 asks to reconnect.
   */
  const check = useCallback(
    async (isCancelled: () => boolean, purpose: StatusCheckArgs["purpose"] = "look") => {
      const b = latest.current.bridge;
      // Asked for the signed-in user: a gateway of another user reads as not running.
      const identity = identityOf(latest.current.host);
      try {
        const reply = await fetchRuntimeStatus(b, identity, { purpose, socket: socketWorking.current ? "working" : "none" });
        const status = reply.status;
        if (isCancelled()) return;
        if (status === "running") {
          const next = await fetchEndpoint(b, identity);
          if (!next || !mounted.current) return;
          const owner = userKeyOf(identity);
          // The same gateway on a look (a renewal, a page load) keeps the panel's connection and
          // what streams on it; a reconnect hands a new object, so the client connects afresh.
          setHeld((previous) =>
            purpose === "look" && previous && previous.owner === owner && sameGateway(previous.endpoint, next) ? previous : { endpoint: next, owner },
          );
          setState("running");
          setReported(null);
        } else if (status === "idle" || status === "failed") {
          const reason = status === "failed" ? gatewayStopReason(reply.lastError) : null;
          if (reason === null) {
            await start();
            return;
          }
          // The program gave up the gateway the panel was using: the panel stays (with its
          // session and messages) and says why while a new one starts.
          setStopped({ reason, detail: reply.lastError ?? "" });
          setReconnecting(true);
          try {
            await start();
          } finally {
            if (mounted.current && !reconnectRuns.current) setReconnecting(false);
          }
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
    void check(() => !mounted.current, "reconnect").finally(() => {
      reconnectRuns.current = false;
      if (mounted.current) setReconnecting(false);
    });
  }, [check]);

  const retry = useCallback(() => void start(), [start]);
  const dismissStopped = useCallback(() => setStopped(null), []);
  return { state, endpoint, error, progress, start: retry, reconnect, reconnecting, stopped, dismissStopped, reportConnection };
}
