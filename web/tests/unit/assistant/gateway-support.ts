// Helpers for tests that connect the real client to the fake gateway over loopback.

import { vi } from "vitest";
import { GatewayConnection, type ConnectionDeps, type GatewayStatus } from "../../../src/features/assistant/gateway/gateway-connection";
import type { FakeGateway } from "../../fakes/gateway/server.mjs";

export function endpointOf(gateway: FakeGateway, overrides: Partial<{ token: string; version: string | null }> = {}) {
  return { base_url: gateway.httpUrl, ws_url: gateway.url, token: gateway.token, version: gateway.version, ...overrides };
}

/** Resolves once the connection's status is the given one (at once when it already is). */
export function statusReached(connection: GatewayConnection, status: GatewayStatus): Promise<void> {
  if (connection.status === status) return Promise.resolve();
  return new Promise((resolve) => {
    const off = connection.onChange(() => {
      if (connection.status !== status) return;
      off();
      resolve();
    });
  });
}

/** Resolves on the next change of the user configuration. */
export function userConfigChanged(connection: GatewayConnection): Promise<void> {
  const before = connection.userConfig;
  return new Promise((resolve) => {
    const off = connection.onChange(() => {
      if (connection.userConfig === before) return;
      off();
      resolve();
    });
  });
}

export function newConnection(deps: Partial<ConnectionDeps> = {}) {
  const refreshGatewayJwt = vi.fn(async () => null);
  const connection = new GatewayConnection({
    accessToken: () => null,
    refreshGatewayJwt,
    // The test's own stand-in gateway: the host would confirm it.
    confirmGateway: async () => ({ state: "confirmed" }),
    ...deps,
  });
  return { connection, refreshGatewayJwt };
}

/** Sets the endpoint and lets the 50 ms start delay pass (fake timers). */
export async function connectTo(connection: GatewayConnection, gateway: FakeGateway, overrides = {}) {
  connection.setEndpoint(endpointOf(gateway, overrides));
  await vi.advanceTimersByTimeAsync(50);
}

/** Waits for a condition that follows an event; generous, because a loaded machine may be slow. */
export const waitUntil = <T>(check: () => T | Promise<T>) => vi.waitFor(check, { timeout: 30_000, interval: 20 });
