// @vitest-environment jsdom
// The client signs in only to a gateway the host has confirmed as ours: the real client against the
// fake gateway over a real loopback WebSocket, with the host's answer scripted per attempt.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import type { GatewayConnection, GatewayEndpoint } from "../../../src/features/assistant/gateway/gateway-connection";
import {
  confirmGatewayWithHost,
  droppedConnectText,
  GATEWAY_GONE_TEXT,
  GATEWAY_STILL_GONE_TEXT,
  MAX_CLOSE_REASON_LENGTH,
  NOT_OURS_TEXT,
  readConfirmation,
  UNCONFIRMED_TEXT,
  type GatewayConfirmation,
} from "../../../src/features/assistant/gateway/gateway-confirmation";
import { connectTo, endpointOf, newConnection, statusReached } from "./gateway-support";
import { deferred, fakeBridge } from "./fake-bridge";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

let gateway: FakeGateway;
let connection: GatewayConnection;

beforeAll(async () => {
  gateway = await startFakeGateway({ token: "gw-token-1" });
});
afterAll(async () => {
  await gateway.stop();
});
beforeEach(() => {
  gateway.reset();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  connection?.setEndpoint(null);
  await gateway.waitForIdle();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A host whose answers the test gives one attempt at a time; `asked(n)` resolves once the n-th question came. */
function scriptedHost() {
  const questions: Array<{ endpoint: GatewayEndpoint; answer: ReturnType<typeof deferred<GatewayConfirmation>> }> = [];
  const waiting: Array<() => void> = [];
  const confirmGateway = (endpoint: GatewayEndpoint) => {
    const answer = deferred<GatewayConfirmation>();
    questions.push({ endpoint, answer });
    for (const wake of waiting.splice(0)) wake();
    return answer.promise;
  };
  const asked = async (count: number) => {
    while (questions.length < count) await new Promise<void>((resolve) => waiting.push(resolve));
    return questions[count - 1];
  };
  return { confirmGateway, asked, questions };
}

/** Resolves once the client has stopped trying (its status may be "error" or "closed", by the close code). */
function halted(target: GatewayConnection): Promise<void> {
  if (target.halted) return Promise.resolve();
  return new Promise((resolve) => {
    const off = target.onChange(() => {
      if (!target.halted) return;
      off();
      resolve();
    });
  });
}

const CONFIRMED: GatewayConfirmation = { state: "confirmed" };

describe("the sign-in waits for the host's confirmation", () => {
  it("opens no socket before the host confirms the address, and sends no frame before it confirms again on the socket", async () => {
    const host = scriptedHost();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway, accessToken: () => "user-jwt" }));
    await connectTo(connection, gateway);
    const beforeOpen = await host.asked(1);
    expect(beforeOpen.endpoint.ws_url).toBe(gateway.url);
    expect(gateway.attempts).toBe(0);
    beforeOpen.answer.resolve(CONFIRMED);
    const onSocket = await host.asked(2);
    expect(gateway.attempts).toBe(1);
    expect(gateway.requests).toEqual([]);
    expect(connection.hasWorkingSocket()).toBe(false);
    onSocket.answer.resolve(CONFIRMED);
    await statusReached(connection, "open");
    expect(gateway.handshakes[0].params).toMatchObject({ auth: { token: "gw-token-1" }, jwt: "user-jwt" });
    expect(connection.hasWorkingSocket()).toBe(true);
  });

  // What the host may answer instead, and what the panel then shows: never a frame to that listener,
  // never its words, no reconnect to the same address; a gateway of ours that has gone goes to the start path once.
  const refusals = [
    ["another program holds the port", { state: "not_ours", reason: "127.0.0.1:1 is held by a listener of another user (uid 65534)" }, NOT_OURS_TEXT, false],
    ["the host cannot tell", { state: "unconfirmed", reason: "Command confirm_openclaw_gateway not found" }, UNCONFIRMED_TEXT, false],
    ["our gateway has ended", { state: "dead", reason: "the gateway process (pid 7) has ended" }, GATEWAY_GONE_TEXT, true],
  ] as const;

  it.each(refusals)("when %s before the socket opens, no connection is made and the client halts in its own words", async (_case, answer, text, restarts) => {
    const host = scriptedHost();
    const gatewayGone = vi.fn();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway, gatewayGone, accessToken: () => "user-jwt" }));
    await connectTo(connection, gateway);
    (await host.asked(1)).answer.resolve(answer);
    await statusReached(connection, "error");
    expect(connection.halted).toEqual({ reason: text, byClient: true });
    expect(gatewayGone).toHaveBeenCalledTimes(restarts ? 1 : 0);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gateway.attempts).toBe(0);
    expect(host.questions).toHaveLength(1);
  });

  it.each(refusals)("when %s once the socket is open (the port changed hands), the listener gets no request and the client halts", async (_case, answer, text, restarts) => {
    const host = scriptedHost();
    const gatewayGone = vi.fn();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway, gatewayGone, accessToken: () => "user-jwt" }));
    await connectTo(connection, gateway);
    (await host.asked(1)).answer.resolve(CONFIRMED);
    (await host.asked(2)).answer.resolve(answer);
    await statusReached(connection, "error");
    expect(connection.halted).toEqual({ reason: text, byClient: true });
    expect(gatewayGone).toHaveBeenCalledTimes(restarts ? 1 : 0);
    expect(await gateway.waitForCloses(1)).toMatchObject({ reason: "gateway not confirmed" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gateway.attempts).toBe(1);
    expect(gateway.requests).toEqual([]);
    expect(connection.hasWorkingSocket()).toBe(false);
  });

  it("asks for our gateway once per address: handed the same dead one again, it halts instead of looping", async () => {
    const host = scriptedHost();
    const gatewayGone = vi.fn();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway, gatewayGone }));
    const dead = { state: "dead", reason: "gone" } as const;
    await connectTo(connection, gateway);
    (await host.asked(1)).answer.resolve(dead);
    await statusReached(connection, "error");
    // The host's start path hands the same address over again (a new object).
    await connectTo(connection, gateway);
    (await host.asked(2)).answer.resolve(dead);
    await statusReached(connection, "error");
    expect(gatewayGone).toHaveBeenCalledTimes(1);
    expect(connection.halted).toEqual({ reason: GATEWAY_STILL_GONE_TEXT, byClient: true });
    // A new gateway (another token) is asked about afresh.
    await connectTo(connection, gateway, { token: "another-token" });
    (await host.asked(3)).answer.resolve(dead);
    await statusReached(connection, "error");
    expect(gatewayGone).toHaveBeenCalledTimes(2);
  });

  it("a stranger's close reason is never shown as the gateway's", async () => {
    ({ connection } = newConnection());
    // It takes the connection and closes it with another gateway's words before any answer.
    gateway.misbehave.closeOnOpen = { code: 1008, reason: "unauthorized: gateway token mismatch" };
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await gateway.waitForAttempts(index + 1);
      await statusReached(connection, "reconnecting");
      await vi.advanceTimersByTimeAsync(delay);
    }
    await gateway.waitForAttempts(6);
    await halted(connection);
    expect(JSON.stringify(connection.halted)).not.toContain("unauthorized");
  });

  it("a confirmation that comes after the endpoint changed (a restart) lets nothing go to the old address", async () => {
    const host = scriptedHost();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway }));
    await connectTo(connection, gateway, { token: "old-token" });
    (await host.asked(1)).answer.resolve(CONFIRMED);
    const old = await host.asked(2);
    // Our gateway was restarted: the host hands over a new endpoint while the old answer is on its way.
    await connectTo(connection, gateway);
    old.answer.resolve(CONFIRMED);
    (await host.asked(3)).answer.resolve(CONFIRMED);
    (await host.asked(4)).answer.resolve(CONFIRMED);
    await statusReached(connection, "open");
    const connects = gateway.requests.filter((r) => r.method === "connect");
    expect(connects).toHaveLength(1);
    expect(connects[0].params).toMatchObject({ auth: { token: "gw-token-1" } });
  });

  it("a confirmation that comes after its socket closed sends nothing on it; the next attempt asks again", async () => {
    const host = scriptedHost();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway }));
    await connectTo(connection, gateway);
    (await host.asked(1)).answer.resolve(CONFIRMED);
    const first = await host.asked(2);
    gateway.suspend();
    await statusReached(connection, "reconnecting");
    first.answer.resolve(CONFIRMED);
    gateway.resume();
    await vi.advanceTimersByTimeAsync(1_000);
    (await host.asked(3)).answer.resolve(CONFIRMED);
    (await host.asked(4)).answer.resolve(CONFIRMED);
    await statusReached(connection, "open");
    expect(gateway.requests.filter((r) => r.method === "connect")).toHaveLength(1);
  });

  it("an attempt still asking the host when the client is torn down opens nothing", async () => {
    const host = scriptedHost();
    ({ connection } = newConnection({ confirmGateway: host.confirmGateway }));
    await connectTo(connection, gateway);
    const pending = await host.asked(1);
    connection.setEndpoint(null);
    pending.answer.resolve(CONFIRMED);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gateway.attempts).toBe(0);
    expect(connection.status).toBe("closed");
  });
});

describe("a gateway that drops every connect", () => {
  it.each([
    ["closes with a code and reason", { code: 4001, reason: "bye" }, droppedConnectText(4001, "bye"), "（代码 4001：bye）"],
    ["goes without a close frame", "terminate" as const, droppedConnectText(1006, ""), "（代码 1006）"],
  ])("when it %s, the halt says that it closed before answering the sign-in", async (_case, drop, text, detail) => {
    ({ connection } = newConnection());
    gateway.misbehave.dropConnect = drop;
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await gateway.waitForRequest("connect", index + 1);
      await statusReached(connection, "reconnecting");
      expect(connection.hasWorkingSocket()).toBe(false);
      await vi.advanceTimersByTimeAsync(delay);
    }
    await gateway.waitForRequest("connect", 6);
    await halted(connection);
    expect(connection.halted).toEqual({ reason: text, byClient: true });
    expect(text.endsWith(detail)).toBe(true);
    expect(text.startsWith("网关在答复登录请求之前关闭了连接")).toBe(true);
  });

  it("repeats a long close reason only up to its bound", () => {
    const long = "x".repeat(500);
    const text = droppedConnectText(1008, long);
    expect(text).toContain(`${"x".repeat(MAX_CLOSE_REASON_LENGTH)}…`);
    expect(text).not.toContain("x".repeat(MAX_CLOSE_REASON_LENGTH + 1));
  });
});

describe("the host's answer", () => {
  it.each([
    [{ state: "confirmed", reason: null }, { state: "confirmed" }],
    [{ state: "not_ours", reason: "why" }, { state: "not_ours", reason: "why" }],
    [{ state: "dead", reason: "" }, { state: "dead", reason: null }],
    [{ state: "yes" }, { state: "unconfirmed", reason: "unreadable answer" }],
    [null, { state: "unconfirmed", reason: "no answer" }],
    ["confirmed", { state: "unconfirmed", reason: "no answer" }],
  ])("reads %j as %j", (reply, expected) => {
    expect(readConfirmation(reply)).toEqual(expected);
  });

  it("is asked for the address and the signed-in user; a host without the command leaves it unconfirmed", async () => {
    const endpoint = endpointOf(gateway);
    const bridge = fakeBridge({ confirm_openclaw_gateway: { state: "confirmed", reason: null } });
    await expect(confirmGatewayWithHost(bridge, endpoint, { jwt: "j", enterpriseId: "e" })).resolves.toEqual({ state: "confirmed" });
    expect(bridge.calls).toEqual([{ command: "confirm_openclaw_gateway", args: { wsUrl: gateway.url, jwt: "j", enterpriseId: "e" } }]);
    const older = fakeBridge({ confirm_openclaw_gateway: new Error("Command confirm_openclaw_gateway not found") });
    await expect(confirmGatewayWithHost(older, endpoint, null)).resolves.toEqual({
      state: "unconfirmed",
      reason: "Command confirm_openclaw_gateway not found",
    });
  });
});
