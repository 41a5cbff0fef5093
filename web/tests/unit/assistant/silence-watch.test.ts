// @vitest-environment jsdom
// Whether an open gateway connection is alive: the watch's rules on their own, and the client
// against a fake gateway that announces no tick interval (the interval is optional), over a
// real loopback WebSocket.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import { callMayHaveRun, type GatewayConnection } from "../../../src/features/assistant/gateway/gateway-connection";
import {
  PROBE_ANSWER_MS,
  PROBE_METHOD,
  QUIET_BEFORE_PROBE_MS,
  SilenceWatch,
  silenceRule,
  silenceText,
  unansweredProbeText,
} from "../../../src/features/assistant/gateway/silence-watch";
import { connectTo, newConnection, statusReached, waitUntil } from "./gateway-support";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

describe("the rule a connection is watched by", () => {
  it.each([
    ["an announced interval", { policy: { tickIntervalMs: 30_000 } }, { kind: "ticks", allowanceMs: 60_000 }],
    ["none", { policy: {} }, { kind: "probe", quietMs: 15_000, answerMs: 10_000 }],
    ["no policy", {}, { kind: "probe", quietMs: 15_000, answerMs: 10_000 }],
    ["an interval that is not a number", { policy: { tickIntervalMs: "30000" } }, { kind: "probe", quietMs: 15_000, answerMs: 10_000 }],
    ["an interval beyond ten minutes", { policy: { tickIntervalMs: 3_600_000 } }, { kind: "probe", quietMs: 15_000, answerMs: 10_000 }],
  ])("from %s", (_case, helloOk, expected) => {
    expect(silenceRule(helloOk)).toEqual(expected);
  });

  it("says an unanswered check in the interface's words", () => {
    expect(unansweredProbeText(QUIET_BEFORE_PROBE_MS, PROBE_ANSWER_MS)).toBe("网关 25 秒没有任何消息，也没有答复检查请求，可能已停止响应");
  });
});

describe("the watch on its own", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());

  /** Runs a watch over a timeline: at each time (ms from the start) a frame arrives or not. */
  function watched(rule: ReturnType<typeof silenceRule>) {
    const log: string[] = [];
    const watch = new SilenceWatch(rule, { probe: () => log.push("probe"), silent: (reason) => log.push(`silent: ${reason}`) });
    watch.start();
    return { watch, log };
  }

  it("with ticks: frames within two intervals keep it, silence over two gives up without asking", async () => {
    const { watch, log } = watched({ kind: "ticks", allowanceMs: 4_000 });
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(3_999);
      watch.heard();
    }
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(log).toEqual([`silent: ${silenceText(4_000)}`]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log).toHaveLength(1);
  });

  it("without ticks: a quiet connection is asked, an answer keeps it, no answer gives up", async () => {
    const { watch, log } = watched({ kind: "probe", quietMs: 15_000, answerMs: 10_000 });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(["probe"]);
    await vi.advanceTimersByTimeAsync(9_999);
    watch.heard();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(log).toEqual(["probe"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(["probe", "probe"]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log).toEqual(["probe", "probe", `silent: ${unansweredProbeText(15_000, 10_000)}`]);
  });

  it("a stopped watch neither asks nor gives up, and a frame does not restart it", async () => {
    const { watch, log } = watched({ kind: "probe", quietMs: 15_000, answerMs: 10_000 });
    watch.stop();
    watch.heard();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(log).toEqual([]);
  });
});

describe("a gateway that announces no tick interval", () => {
  let gateway: FakeGateway;
  let connection: GatewayConnection;
  const probes = () => gateway.requests.filter((r) => r.method === PROBE_METHOD).length;

  beforeAll(async () => {
    gateway = await startFakeGateway({ token: "gw-no-tick", tickIntervalMs: 0 });
  });
  afterAll(async () => {
    await gateway.stop();
  });
  beforeEach(async () => {
    gateway.reset();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(console, "debug").mockImplementation(() => {});
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    await statusReached(connection, "open");
    // The user configuration's replies are the last frames of the opening: the quiet time counts from them.
    await waitUntil(() => expect(connection.userConfig.loaded).toBe(true));
  });
  afterEach(async () => {
    connection.setEndpoint(null);
    await gateway.waitForIdle();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("is asked once quiet, and stays connected for as long as it answers", async () => {
    for (const round of [1, 2, 3, 4]) {
      await vi.advanceTimersByTimeAsync(QUIET_BEFORE_PROBE_MS);
      await waitUntil(() => expect(probes()).toBe(round));
      // The answer arrives on the real socket; the watch starts over from it.
      await vi.advanceTimersByTimeAsync(0);
      await waitUntil(() => expect(connection.status).toBe("open"));
    }
    await vi.advanceTimersByTimeAsync(PROBE_ANSWER_MS);
    expect(connection.status).toBe("open");
  });

  it("is not asked while frames come", async () => {
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(QUIET_BEFORE_PROBE_MS - 1_000);
      const seen = new Promise((resolve) => {
        const off = connection.subscribe("sessions.changed", () => {
          off();
          resolve(true);
        });
      });
      gateway.push("sessions.changed", { i });
      await seen;
    }
    expect(probes()).toBe(0);
    expect(connection.status).toBe("open");
  });

  it("counts a refusal of the check as an answer (a gateway without the method)", async () => {
    gateway.handle(PROBE_METHOD, () => {
      throw new Error(`unknown method: ${PROBE_METHOD}`);
    });
    await vi.advanceTimersByTimeAsync(QUIET_BEFORE_PROBE_MS);
    await waitUntil(() => expect(probes()).toBe(1));
    await vi.advanceTimersByTimeAsync(PROBE_ANSWER_MS);
    expect(connection.status).toBe("open");
  });

  it("is given up when stopped: the check gets no answer, pending calls fail as unanswered, the reconnects start", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.hold("chat.send");
    const sent = connection.call("chat.send", { sessionKey: "agent:main:main", message: "hi", deliver: false, idempotencyKey: "k1" });
    const failure = sent.catch((reason: unknown) => reason);
    await gateway.waitForHeld("chat.send", 1);
    gateway.freeze();
    await vi.advanceTimersByTimeAsync(QUIET_BEFORE_PROBE_MS);
    await gateway.waitForWaitingRequests(PROBE_METHOD, 1);

    expect(connection.status).toBe("open");
    await vi.advanceTimersByTimeAsync(PROBE_ANSWER_MS);
    expect(callMayHaveRun(await failure)).toBe(true);
    expect(connection.status).toBe("reconnecting");
    // It goes on (SIGCONT): the next attempt connects.
    gateway.thaw();
    gateway.release("chat.send");
    await vi.advanceTimersByTimeAsync(1_000);
    await statusReached(connection, "open");
  });
});
