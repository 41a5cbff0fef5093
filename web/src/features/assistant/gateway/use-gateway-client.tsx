// The gateway client for React: `useGatewayClient` owns one connection for an
// endpoint; `GatewayClientProvider` and `useGateway` hand it to the views.

import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useOpenclawHostBridge } from "../host/host-bridge";
import { useOpenclawHostContext } from "../host/host-context";
import { confirmGatewayWithHost } from "./gateway-confirmation";
import { gatewayFingerprint } from "./gateway-fingerprint";
import { GatewayConnection, type ConnectionDeps, type GatewayEndpoint, type GatewayHalt, type GatewayStatus } from "./gateway-connection";
import type { UserConfig } from "./user-config";

/**
 * The client as its users see it. The object is replaced whenever `status`,
 * `userConfig`, `halted` or the endpoint's token changes and is otherwise the same, so
 * users that register on it register again on each new object.
 */
export interface GatewayClient {
  status: GatewayStatus;
  call(method: string, params?: Record<string, unknown>, timeoutMs?: number): Promise<unknown>;
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
  onConnect(callback: () => void): () => void;
  userConfig: UserConfig;
  refreshUserConfig(): Promise<void>;
  /** Set while the client has stopped trying to connect (see `GatewayConnection.halted`). */
  halted: GatewayHalt | null;
  /** The gateway of the endpoint (`gatewayFingerprint`), null without one: what it issued (upload tokens) belongs to it. */
  gateway: string | null;
  /** Whether the client has a working socket now: open, its "connect" answered (one stuck before that is not working). */
  hasWorkingSocket(): boolean;
}

/**
 * Test seams of the connection (socket factory, identity, browser facts, the host's confirmation of the
 * gateway), the report of a frame refused for its size, and what to do when our gateway has gone.
 */
export type GatewayClientOptions = Partial<Pick<ConnectionDeps, "createSocket" | "identity" | "browser" | "frameRefused" | "confirmGateway" | "gatewayGone">>;

export function useGatewayClient(endpoint: GatewayEndpoint | null, options: GatewayClientOptions = {}): GatewayClient {
  const bridge = useOpenclawHostBridge();
  const host = useOpenclawHostContext();
  // The handshake and the token renewal read the host's values at the time they run.
  const latest = useRef({ bridge, host, gatewayGone: options.gatewayGone });
  latest.current = { bridge, host, gatewayGone: options.gatewayGone };

  const [connection] = useState(
    () =>
      new GatewayConnection({
        ...options,
        // Asked for the signed-in user at the time of each attempt.
        confirmGateway:
          options.confirmGateway ??
          ((target) => {
            const tokens = latest.current.host.authTokens;
            const identity = tokens?.accessToken ? { jwt: tokens.accessToken, enterpriseId: tokens.orgId ?? null } : null;
            return confirmGatewayWithHost(latest.current.bridge, target, identity);
          }),
        gatewayGone: () => latest.current.gatewayGone?.(),
        accessToken: () => latest.current.host.authTokens?.accessToken ?? null,
        refreshGatewayJwt: () => {
          const tokens = latest.current.host.authTokens;
          return latest.current.bridge.invoke("refresh_openclaw_jwt", {
            jwt: tokens?.accessToken ?? "",
            enterpriseId: tokens?.orgId ?? null,
          });
        },
      }),
  );

  useEffect(() => {
    connection.setEndpoint(endpoint);
    return () => connection.setEndpoint(null);
  }, [connection, endpoint]);

  const status = useSyncExternalStore(
    (listener) => connection.onChange(listener),
    () => connection.status,
  );
  const userConfig = useSyncExternalStore(
    (listener) => connection.onChange(listener),
    () => connection.userConfig,
  );
  const halted = useSyncExternalStore(
    (listener) => connection.onChange(listener),
    () => connection.halted,
  );
  const token = endpoint?.token ?? null;
  const wsUrl = endpoint?.ws_url ?? null;
  const gateway = useMemo(() => (wsUrl !== null && token !== null ? gatewayFingerprint({ ws_url: wsUrl, token }) : null), [wsUrl, token]);

  return useMemo<GatewayClient>(
    () => ({
      status,
      userConfig,
      halted,
      gateway,
      call: connection.call,
      subscribe: connection.subscribe,
      onConnect: connection.onConnect,
      refreshUserConfig: connection.refreshUserConfig,
      hasWorkingSocket: connection.hasWorkingSocket,
    }),
    // The token is part of the identity on purpose: a new token means a new client object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [connection, status, userConfig, halted, token, gateway],
  );
}

const ClientContext = createContext<GatewayClient | null>(null);

export function GatewayClientProvider({ client, children }: { client: GatewayClient; children?: ReactNode }) {
  return <ClientContext.Provider value={client}>{children}</ClientContext.Provider>;
}

/** The panel's gateway client; only inside `OpenclawPanel`. */
export function useGateway(): GatewayClient {
  const client = useContext(ClientContext);
  if (!client) throw new Error("useGateway: no gateway client above this view (render it inside <OpenclawPanel>)");
  return client;
}
