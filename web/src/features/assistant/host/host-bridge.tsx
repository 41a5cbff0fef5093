// The assistant reaches its desktop host only through this bridge, which the host supplies.

import { createContext, useContext, type ReactNode } from "react";

export interface HostEventMessage<T = unknown> {
  payload: T;
}

export interface OpenclawHostBridge {
  /** Runs a host command with one argument object; rejects with the host's error text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Registers a handler for a host event; resolves to the function that removes it. */
  listen<T = unknown>(event: string, handler: (event: HostEventMessage<T>) => void): Promise<() => void>;
}

/** The module a host takes `invoke` and `listen` from in this program. */
export const HOST_BRIDGE_MODULE = "src/host/desktop-host-bridge";

export const MISSING_BRIDGE_PROVIDER =
  "useOpenclawHostBridge: missing <OpenclawHostBridgeProvider> — wrap <OpenclawSpace> with the provider, passing { invoke, listen } from " +
  HOST_BRIDGE_MODULE;

const BridgeContext = createContext<OpenclawHostBridge | null>(null);

export function OpenclawHostBridgeProvider({ bridge, children }: { bridge: OpenclawHostBridge; children?: ReactNode }) {
  return <BridgeContext.Provider value={bridge}>{children}</BridgeContext.Provider>;
}

export function useOpenclawHostBridge(): OpenclawHostBridge {
  const bridge = useContext(BridgeContext);
  if (!bridge) throw new Error(MISSING_BRIDGE_PROVIDER);
  return bridge;
}
