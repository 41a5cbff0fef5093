// @vitest-environment jsdom
// The providers the host wraps around the assistant, the desktop bridge, and the client hook.

import { act, render } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { useEffect, type ReactNode } from "react";
import { DesktopHostBridge } from "../../../src/host/desktop-host-bridge";
import {
  OpenclawHostBridgeProvider,
  useOpenclawHostBridge,
  type OpenclawHostBridge,
} from "../../../src/features/assistant/host/host-bridge";
import {
  OpenclawHostContextProvider,
  styleSlotClass,
  useOpenclawHostContext,
} from "../../../src/features/assistant/host/host-context";
import { useGatewayClient, type GatewayClient } from "../../../src/features/assistant/gateway/use-gateway-client";
import type { GatewayEndpoint } from "../../../src/features/assistant/gateway/gateway-connection";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import { waitUntil } from "./gateway-support";

// Real sockets and rendering: waits follow events, and a loaded machine may take its time.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

describe("host seams", () => {
  it.each([
    [
      useOpenclawHostBridge,
      "useOpenclawHostBridge: missing <OpenclawHostBridgeProvider> — wrap <OpenclawSpace> with the provider, passing { invoke, listen } from src/host/desktop-host-bridge",
    ],
    [useOpenclawHostContext, "useOpenclawHostContext: missing <OpenclawHostContextProvider> — wrap <OpenclawSpace> with the provider"],
  ])("%o without its provider fails with its text", (hook, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Reader() {
      hook();
      return null;
    }
    expect(() => render(<Reader />)).toThrow(message);
    vi.restoreAllMocks();
  });

  it("takes a slot's classes from the host, else the defaults", () => {
    expect(styleSlotClass({ toolbar: "host-bar" }, "toolbar", "own")).toBe("host-bar");
    expect(styleSlotClass({ toolbar: "host-bar" }, "divider", "own")).toBe("own");
    expect(styleSlotClass(undefined, "divider", "own")).toBe("own");
  });

  it("forwards one argument object to the host and gives event handlers only the payload", async () => {
    const handlers: Array<(e: { event: string; payload: unknown }) => void> = [];
    const host = {
      invoke: vi.fn(async (command: string, args: unknown) => ({ command, args })),
      listen: vi.fn(async (_event: string, handler: (e: { event: string; payload: unknown }) => void) => {
        handlers.push(handler);
        return () => void handlers.splice(handlers.indexOf(handler), 1);
      }),
    };
    window.__KORVEX_HOST__ = host;
    await expect(DesktopHostBridge.invoke("get_openclaw_status")).resolves.toEqual({ command: "get_openclaw_status", args: {} });
    const seen: unknown[] = [];
    const unlisten = await DesktopHostBridge.listen("openclaw-download-progress", (e) => seen.push(e));
    handlers[0]({ event: "openclaw-download-progress", payload: { phase: "done" } });
    expect(seen).toEqual([{ payload: { phase: "done" } }]);
    unlisten();
    expect(handlers).toHaveLength(0);
  });
});

describe("client hook", () => {
  let gateway: FakeGateway;
  beforeAll(async () => {
    gateway = await startFakeGateway({ token: "hook-token" });
    vi.spyOn(console, "debug").mockImplementation(() => {});
  });
  afterAll(async () => {
    await gateway.stop();
  });

  function Harness({ endpoint, seen, bridge }: { endpoint: GatewayEndpoint | null; seen: GatewayClient[]; bridge: OpenclawHostBridge; tick?: number }) {
    return (
      <OpenclawHostBridgeProvider bridge={bridge}>
        <OpenclawHostContextProvider authTokens={{ accessToken: "user-jwt", orgId: "ent-9" }} coreBaseUrl="" hostRole="owner">
          <Recorder endpoint={endpoint} seen={seen} />
        </OpenclawHostContextProvider>
      </OpenclawHostBridgeProvider>
    );
  }
  function Recorder({ endpoint, seen }: { endpoint: GatewayEndpoint | null; seen: GatewayClient[] }): ReactNode {
    const client = useGatewayClient(endpoint);
    useEffect(() => {
      if (seen.at(-1) !== client) seen.push(client);
    });
    return null;
  }

  it("keeps one client object until status, configuration or token change, and renews the user token on role.changed", async () => {
    // The host confirms its gateway before each sign-in; every other command answers null.
    const bridge = {
      invoke: vi.fn(async (command: string) => (command === "confirm_openclaw_gateway" ? { state: "confirmed", reason: null } : null)),
      listen: vi.fn(async () => () => {}),
    } as unknown as OpenclawHostBridge;
    const seen: GatewayClient[] = [];
    const endpoint = { ws_url: gateway.url, token: "hook-token", version: "" };
    const view = render(<Harness endpoint={endpoint} seen={seen} bridge={bridge} />);
    await waitUntil(() => expect(seen.at(-1)?.userConfig.loaded).toBe(true));
    const settled = seen.at(-1)!;
    expect(settled.status).toBe("open");
    expect(settled.hasWorkingSocket()).toBe(true);
    // Asked for this address and the signed-in user.
    expect(bridge.invoke).toHaveBeenCalledWith("confirm_openclaw_gateway", { wsUrl: gateway.url, jwt: "user-jwt", enterpriseId: "ent-9" });
    view.rerender(<Harness endpoint={endpoint} seen={seen} bridge={bridge} tick={1} />);
    expect(seen.at(-1)).toBe(settled);

    gateway.push("config-changed", { scope: "role.changed" });
    await gateway.waitForHandshakes(2);
    expect(bridge.invoke).toHaveBeenCalledWith("refresh_openclaw_jwt", { jwt: "user-jwt", enterpriseId: "ent-9" });
    expect(gateway.handshakes[1].params.jwt).toBe("user-jwt");

    const renewed = { ...endpoint };
    await act(async () => view.rerender(<Harness endpoint={renewed} seen={seen} bridge={bridge} />));
    await gateway.waitForHandshakes(3);
    await waitUntil(() => expect(seen.at(-1)?.status).toBe("open"));
    view.unmount();
    await gateway.waitForIdle();
  });
});
