// @vitest-environment jsdom
// The gateway client against the fake gateway over a real loopback WebSocket.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import {
  callMayHaveRun,
  CONNECT_REFUSED_CODE,
  CONNECT_REFUSED_REASON,
  frameHead,
  frameTooLargeText,
  GatewayCallError,
  MAX_FRAME_LENGTH,
  silenceAllowance,
  silenceText,
  STEP_TIMEOUT_TEXT,
  type GatewayConnection,
  type RefusedFrame,
} from "../../../src/features/assistant/gateway/gateway-connection";
import {
  frameStructureRefusal,
  MAX_FRAME_DEPTH,
  MAX_FRAME_ITEMS,
  MAX_FRAME_MEMBERS,
  MAX_MEMBER_NAMES,
  TOO_DEEP,
  TOO_MANY_ITEMS,
  TOO_MANY_MEMBERS,
  TOO_MANY_NAMES,
} from "../../../src/features/assistant/gateway/frames";
import { NOTICE_CHARS } from "../../../src/features/assistant/gateway-text/text-bounds";
import { connectTo, endpointOf, newConnection, statusReached, userConfigChanged, waitUntil } from "./gateway-support";

// Real sockets and rendering: waits follow events, and a loaded machine may take its time.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

let gateway: FakeGateway;
let connection: GatewayConnection;

const jwtShaped = (claims: Record<string, unknown>) =>
  `${Buffer.from("{}").toString("base64url")}.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.sig`;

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
});
afterEach(async () => {
  connection?.setEndpoint(null);
  await gateway.waitForIdle();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function openWith(deps: Parameters<typeof newConnection>[0] = {}, overrides = {}) {
  const made = newConnection(deps);
  connection = made.connection;
  await connectTo(connection, gateway, overrides);
  await statusReached(connection, "open");
  return made;
}

describe("handshake", () => {
  it("is accepted by the gateway's signature check and sends no jwt without an access token", async () => {
    await openWith();
    const { params } = gateway.handshakes[0];
    expect(Object.keys(params)).toEqual(["minProtocol", "maxProtocol", "client", "role", "scopes", "caps", "auth", "userAgent", "locale", "device"]);
    expect(params.client).toMatchObject({ id: "openclaw-control-ui", mode: "ui", version: gateway.version, displayName: "KorVex" });
    expect(params.auth).toEqual({ token: "gw-token-1" });
    expect(gateway.requests[0]).toMatchObject({ id: "c1", method: "connect" });
  });

  it.each([
    ["an access token, an empty version and no platform", "user-jwt", "", "", { jwt: "user-jwt", version: "0.1.0", platform: "browser" }],
    ["no version at all", null, null, "Linux x86_64", { jwt: undefined, version: "0.1.0", platform: "Linux x86_64" }],
  ])("with %s", async (_case, accessToken, version, platform, expected) => {
    await openWith(
      { accessToken: () => accessToken, browser: () => ({ platform, userAgent: "ua", locale: "zh-CN" }) },
      { version },
    );
    const { params } = gateway.handshakes[0];
    expect(params.jwt).toBe(expected.jwt);
    expect(params.client.version).toBe(expected.version);
    expect(params.client.platform).toBe(expected.platform);
    if (expected.jwt) expect(Object.keys(params).slice(-2)).toEqual(["jwt", "device"]);
  });

  it("answers only the first challenge on a socket", async () => {
    gateway.misbehave.secondChallenge = true;
    await openWith();
    await connection.call("skills.status");
    expect(gateway.requests.filter((r) => r.method === "connect")).toHaveLength(1);
  });

  it.each([
    ["no nonce", { ts: 1 }],
    ["an empty nonce", { nonce: "", ts: 1 }],
    ["a ts that is not a number", { nonce: "n", ts: "1" }],
  ])("closes as a failed handshake on a challenge with %s", async (_case, payload) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.misbehave.challengePayload = () => payload;
    ({ connection } = newConnection());
    const statuses: string[] = [];
    connection.onChange(() => statuses.push(connection.status));
    await connectTo(connection, gateway);
    const closed = await gateway.waitForCloses(1);
    expect(closed).toMatchObject({ code: 4008, reason: "device handshake failed" });
    expect(statuses.slice(0, 2)).toEqual(["connecting", "error"]);
    expect(error).toHaveBeenCalledWith("[openclaw] device handshake failed", "Invalid gateway device challenge");
    expect(gateway.requests).toEqual([]);
  });

  it("reports a refused handshake as an error with the gateway's text", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.misbehave.refuseHandshake = "unauthorized: gateway token mismatch";
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    await gateway.waitForRefusals(1);
    await statusReached(connection, "reconnecting");
    expect(error).toHaveBeenCalledWith("[openclaw] connect handshake rejected:", "unauthorized: gateway token mismatch");
  });

  it("gives up the handshake after 10 s, closes that socket and follows the reconnect schedule", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.misbehave.silentHandshake = true;
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    await gateway.waitForRequest("connect");
    await expect(connection.call("agents.list")).rejects.toThrow("ws not open");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(error).toHaveBeenCalledWith("[openclaw] connect handshake timeout");
    await gateway.waitForCloses(1);
    expect(gateway.closes[0]).toMatchObject({ code: 4408, reason: "connect handshake timeout" });
    await statusReached(connection, "reconnecting");
    gateway.misbehave.silentHandshake = false;
    await vi.advanceTimersByTimeAsync(1_000);
    await gateway.waitForHandshakes(1);
    await statusReached(connection, "open");
    expect(gateway.requests.filter((r) => r.method === "connect")).toHaveLength(2);
  });
});

describe("reconnecting", () => {
  /** Lets one scheduled reconnect come due and waits for its attempt to reach the gateway. */
  async function nextAttempt(delay: number, attempt: number) {
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(gateway.attempts).toBe(attempt - 1);
    await vi.advanceTimersByTimeAsync(1);
    await gateway.waitForAttempts(attempt);
  }

  it("retries after 1, 2, 4, 8 and 15 s, then stays down with an error", async () => {
    await openWith();
    gateway.suspend();
    await statusReached(connection, "reconnecting");
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      expect(connection.halted).toBeNull();
      await nextAttempt(delay, index + 2);
      await statusReached(connection, index < 4 ? "reconnecting" : "error");
    }
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gateway.attempts).toBe(6);
    // Gone without a word: halted, with no reason to show.
    expect(connection.halted).toEqual({ reason: null, byClient: false });
  });

  it("keeps the gateway's reason of a handshake refused every time, and a new endpoint starts afresh", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.misbehave.refuseHandshake = "pairing required";
    gateway.misbehave.refusalCloseCode = 4001;
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await gateway.waitForRefusals(index + 1);
      await statusReached(connection, "reconnecting");
      await vi.advanceTimersByTimeAsync(delay);
    }
    await gateway.waitForCloses(6);
    await waitUntil(() => expect(connection.halted).toEqual({ reason: "pairing required", byClient: false }));
    expect(connection.status).toBe("error");
    expect(gateway.closes.map((c) => c.code)).toEqual([4001, 4001, 4001, 4001, 4001, 4001]);

    gateway.misbehave.refuseHandshake = null;
    connection.setEndpoint(endpointOf(gateway));
    expect(connection.halted).toBeNull();
    await vi.advanceTimersByTimeAsync(50);
    await statusReached(connection, "open");
    expect(connection.halted).toBeNull();
  });

  it("closes a refused socket the gateway keeps open, follows the reconnect schedule and halts with the reason", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    gateway.misbehave.refuseHandshake = "unauthorized: device not paired";
    gateway.misbehave.keepRefusedOpen = true;
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await gateway.waitForRefusals(index + 1);
      await statusReached(connection, "reconnecting");
      await vi.advanceTimersByTimeAsync(delay);
      // The client closed the refused socket itself.
      await gateway.waitForCloses(index + 1);
    }
    await gateway.waitForRefusals(6);
    await waitUntil(() => expect(connection.halted).toEqual({ reason: "unauthorized: device not paired", byClient: false }));
    expect(connection.status).toBe("error");
    await vi.advanceTimersByTimeAsync(0);
    await gateway.waitForCloses(6);
    expect(gateway.closes.map((c) => [c.code, c.reason])).toEqual(Array(6).fill([CONNECT_REFUSED_CODE, CONNECT_REFUSED_REASON]));
  });

  it.each([
    ["closed with no close reason", { refusalCloseReason: "" }],
    ["kept open", { keepRefusedOpen: true }],
  ])("halts with a refusal of 10 Mi characters cut to a notice's length (socket %s)", async (_case, misbehave) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const huge = "界".repeat(10 * 1024 * 1024);
    Object.assign(gateway.misbehave, { refuseHandshake: huge }, misbehave);
    ({ connection } = newConnection());
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await gateway.waitForRefusals(index + 1);
      await statusReached(connection, "reconnecting");
      await vi.advanceTimersByTimeAsync(delay);
    }
    await gateway.waitForRefusals(6);
    await waitUntil(() => expect(connection.halted).not.toBeNull());
    expect(connection.halted).toEqual({ reason: `${huge.slice(0, NOTICE_CHARS)}…`, byClient: false });
    await vi.advanceTimersByTimeAsync(0);
    await gateway.waitForCloses(6);
  });

  it.each([
    [1000, "closed"],
    [4001, "error"],
    [1008, "error"],
  ])("ends %s closes with status %s once the reconnects are used up", async (code, final) => {
    await openWith();
    gateway.misbehave.closeOnOpen = { code, reason: "bye" };
    gateway.closeAll(code, "bye");
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000].entries()) {
      await statusReached(connection, "reconnecting");
      await nextAttempt(delay, index + 2);
      await gateway.waitForCloses(index + 2);
    }
    await statusReached(connection, final as "closed" | "error");
  });

  it("starts the count afresh after a successful handshake", async () => {
    await openWith();
    gateway.suspend();
    await statusReached(connection, "reconnecting");
    await nextAttempt(1_000, 2);
    await statusReached(connection, "reconnecting");
    gateway.resume();
    await vi.advanceTimersByTimeAsync(2_000);
    await statusReached(connection, "open");
    gateway.suspend();
    await statusReached(connection, "reconnecting");
    await nextAttempt(1_000, 4);
  });

  it("connects once to a new endpoint and retries a first failure there", async () => {
    await openWith();
    connection.setEndpoint(endpointOf(gateway, { token: "gw-token-1" }));
    await vi.advanceTimersByTimeAsync(50);
    await gateway.waitForHandshakes(2);
    await statusReached(connection, "open");
    expect(gateway.closes).toHaveLength(1);

    gateway.suspend();
    await statusReached(connection, "reconnecting");
    connection.setEndpoint(endpointOf(gateway));
    await vi.advanceTimersByTimeAsync(50);
    await gateway.waitForAttempts(gateway.attempts + 1);
    await statusReached(connection, "reconnecting");
  });
});

describe("a handshake step that never ends", () => {
  // Each way a gateway can take a connection and then say nothing: the upgrade is never answered
  // (a stopped process), the socket opens and no challenge comes, the "connect" gets no reply.
  const stalls = [
    ["the socket never opens", "open", (g: FakeGateway) => g.freeze(), "socket open timeout"],
    ["no challenge comes", "challenge", (g: FakeGateway) => void (g.misbehave.silentOpen = true), "connect challenge timeout"],
    ["the connect gets no reply", "connect", (g: FakeGateway) => void (g.misbehave.silentHandshake = true), "connect handshake timeout"],
  ] as const;

  /** A connection that counts the sockets it saw open, and a wait until the attempt reached its stalled step. */
  function stalledConnection(step: (typeof stalls)[number][1]) {
    // (vi.waitFor would move the fake clock; the opening is awaited as an event.)
    const openings: Array<Promise<void>> = [];
    ({ connection } = newConnection({
      createSocket: (url) => {
        const ws = new WebSocket(url);
        openings.push(new Promise((resolve) => ws.addEventListener("open", () => resolve())));
        return ws;
      },
    }));
    return async (attempt: number) => {
      await gateway.waitForAttempts(attempt);
      if (step === "challenge") await openings[attempt - 1];
      if (step === "connect") await gateway.waitForRequest("connect", attempt);
    };
  }

  it.each(stalls)("when %s, each attempt fails after 10 s and the halt says why in the client's words", async (_case, step, stall) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    stall(gateway);
    const stalled = stalledConnection(step);
    const statuses: string[] = [];
    connection.onChange(() => statuses.push(connection.status));
    await connectTo(connection, gateway);
    for (const [index, delay] of [1_000, 2_000, 4_000, 8_000, 15_000, 0].entries()) {
      await stalled(index + 1);
      expect(connection.status).toBe("connecting");
      await vi.advanceTimersByTimeAsync(9_999);
      expect(connection.status).toBe("connecting");
      await vi.advanceTimersByTimeAsync(1);
      if (delay === 0) break;
      expect(connection.status).toBe("reconnecting");
      expect(connection.halted).toBeNull();
      await vi.advanceTimersByTimeAsync(delay);
    }
    expect(connection.status).toBe("error");
    expect(connection.halted).toEqual({ reason: STEP_TIMEOUT_TEXT[step], byClient: true });
    expect(statuses).toContain("error");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gateway.attempts).toBe(6);
    gateway.thaw();
  });

  it.each(stalls)("when %s once, the next attempt connects and calls go through", async (_case, step, stall, wireReason) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    stall(gateway);
    const stalled = stalledConnection(step);
    await connectTo(connection, gateway);
    await stalled(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(connection.status).toBe("reconnecting");
    if (step !== "open") expect((await gateway.waitForCloses(1)).reason).toBe(wireReason);
    gateway.reset();
    await vi.advanceTimersByTimeAsync(1_000);
    await statusReached(connection, "open");
    await expect(connection.call("skills.status")).resolves.toHaveProperty("skills");
    expect(connection.halted).toBeNull();
  });
});

describe("an open connection whose gateway falls silent", () => {
  it("stays while any frame comes within two tick intervals", async () => {
    await openWith();
    const seen: unknown[] = [];
    connection.subscribe("sessions.changed", (payload) => seen.push(payload));
    for (const n of [1, 2, 3]) {
      await vi.advanceTimersByTimeAsync(2 * gateway.tickIntervalMs - 1_000);
      gateway.push("sessions.changed", { n });
      await waitUntil(() => expect(seen).toHaveLength(n));
    }
    expect(connection.status).toBe("open");
  });

  it("is given up once the gateway sends nothing (stopped): pending calls fail as unanswered and the reconnects start", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await openWith();
    gateway.hold("chat.send");
    const sent = connection.call("chat.send", { sessionKey: "agent:main:main", message: "hi", deliver: false, idempotencyKey: "k1" });
    const failure = sent.catch((reason: unknown) => reason);
    await gateway.waitForHeld("chat.send", 1);
    gateway.freeze();
    await vi.advanceTimersByTimeAsync(2 * gateway.tickIntervalMs);
    const reason = await failure;
    expect(callMayHaveRun(reason)).toBe(true);
    expect(connection.status).toBe("reconnecting");
    // The gateway goes on (SIGCONT): the next attempt connects.
    gateway.thaw();
    gateway.release("chat.send");
    await vi.advanceTimersByTimeAsync(1_000);
    await statusReached(connection, "open");
  });

  it.each([
    ["an announced interval", { policy: { tickIntervalMs: 30_000 } }, 60_000],
    ["a short one (counted as 1 s)", { policy: { tickIntervalMs: 10 } }, 2_000],
    ["none", { policy: {} }, 0],
    ["no policy", {}, 0],
    ["a text", { policy: { tickIntervalMs: "30000" } }, 0],
    ["an interval beyond ten minutes", { policy: { tickIntervalMs: 3_600_000 } }, 0],
  ])("watches silence from %s", (_case, helloOk, expected) => {
    expect(silenceAllowance(helloOk)).toBe(expected);
  });

  it("says the silence in the interface's words", () => {
    expect(silenceText(60_000)).toBe("网关 60 秒没有任何消息，可能已停止响应");
  });
});

describe("a frame beyond the size limit", () => {
  // A small limit keeps the frames cheap; the page test sends the real limit's 64 MiB event.
  const LIMIT = 64 * 1024;
  const big = () => "x".repeat(LIMIT + 1);

  it("fails the call it answers with the reason, and the connection goes on", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await openWith({ maxFrameLength: LIMIT });
    gateway.handle("chat.history", () => ({ messages: [{ role: "assistant", content: big() }] }));
    const failed = await connection.call("chat.history", { sessionKey: "agent:main:main" }).catch((reason: unknown) => reason);
    expect(failed).toBeInstanceOf(GatewayCallError);
    expect((failed as Error).message).toMatch(/^网关发来的消息过大（0\.1 MB，上限 0\.1 MB），已拒收$/);
    await expect(connection.call("skills.status")).resolves.toHaveProperty("skills");
    expect(connection.status).toBe("open");
  });

  it("drops an event, reports it with the event's name, and delivers the next ones", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const refused: RefusedFrame[] = [];
    await openWith({ frameRefused: (frame) => refused.push(frame), maxFrameLength: LIMIT });
    const seen: unknown[] = [];
    connection.subscribe("chat", (payload) => seen.push(payload));
    gateway.push("chat", { sessionKey: "agent:main:main", state: "final", message: big() });
    gateway.push("chat", { sessionKey: "agent:main:main", state: "delta", n: 2 });
    await waitUntil(() => expect(seen).toEqual([{ sessionKey: "agent:main:main", state: "delta", n: 2 }]));
    expect(refused).toHaveLength(1);
    expect(refused[0]).toMatchObject({ event: "chat", text: frameTooLargeText(refused[0].length, LIMIT) });
    expect(refused[0].length).toBeGreaterThan(LIMIT);
  });

  it("says the size and the limit in megabytes", () => {
    expect(frameTooLargeText(64 * 1024 * 1024 + 100)).toBe(`网关发来的消息过大（64.0 MB，上限 ${(MAX_FRAME_LENGTH / 1024 / 1024).toFixed(1)} MB），已拒收`);
  });

  it.each([
    ['{"type":"res","id":"c12","ok":true,"payload":', { id: "c12", event: null }],
    ['{"type":"event","event":"chat","payload":', { id: null, event: "chat" }],
    ['{"payload":{"a":1},"type":"event","event":"agent"', { id: null, event: "agent" }],
    ['{"blob":"', { id: null, event: null }],
  ])("reads the head %s", (head, expected) => {
    expect(frameHead(head + "x".repeat(1_000))).toEqual(expected);
  });
});

describe("a frame too complex to parse", () => {
  const nested = (depth: number) => `${"[".repeat(depth)}${"]".repeat(depth)}`;
  /** An object of the members "k<from>" to "k<to - 1>". */
  const objectOf = (from: number, to: number) => `{${Array.from({ length: to - from }, (_, i) => `"k${from + i}":0`).join(",")}}`;
  /** A list of objects of the same eight members. */
  const sameShaped = (objects: number) => `[${Array(objects).fill('{"a":0,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0}').join(",")}]`;
  const listOf = (items: number) => `[${"0,".repeat(items - 1)}0]`;

  it.each([
    { name: "lists nested to the limit", text: nested(MAX_FRAME_DEPTH), refusal: null },
    { name: "lists nested one deeper", text: nested(MAX_FRAME_DEPTH + 1), refusal: TOO_DEEP },
    { name: "objects nested one deeper", text: `${'{"a":'.repeat(MAX_FRAME_DEPTH + 1)}0${"}".repeat(MAX_FRAME_DEPTH + 1)}`, refusal: TOO_DEEP },
    { name: "an object of as many member names as allowed", text: objectOf(0, MAX_MEMBER_NAMES), refusal: null },
    { name: "an object of one name more", text: objectOf(0, MAX_MEMBER_NAMES + 1), refusal: TOO_MANY_NAMES },
    { name: "one name more, spread over two objects", text: `[${objectOf(0, MAX_MEMBER_NAMES / 2)},${objectOf(MAX_MEMBER_NAMES / 2, MAX_MEMBER_NAMES + 1)}]`, refusal: TOO_MANY_NAMES },
    { name: "the same names in many objects", text: `[${Array.from({ length: 3 }, () => objectOf(0, MAX_MEMBER_NAMES)).join(",")}]`, refusal: null },
    { name: "the same name many times in one object", text: `{${'"a":0,'.repeat(MAX_MEMBER_NAMES + 1)}"a":0}`, refusal: null },
    { name: "as many members as allowed, of a few names", text: sameShaped(MAX_FRAME_MEMBERS / 8), refusal: null },
    { name: "one member more", text: `[${sameShaped(MAX_FRAME_MEMBERS / 8).slice(1, -1)},{"a":0}]`, refusal: TOO_MANY_MEMBERS },
    { name: "many distinct texts that are values, not names", text: `{"a":[${Array.from({ length: MAX_MEMBER_NAMES + 1 }, (_, i) => `"k${i}"`).join(",")}]}`, refusal: null },
    { name: "names after a nested list and object", text: `[{"a":[1,{"b":2}],"c":{"d":[3]},${objectOf(0, MAX_MEMBER_NAMES - 3).slice(1)}]`, refusal: TOO_MANY_NAMES },
    // The list itself is one item, each entry after its first another (a comma before it).
    { name: "a list as long as allowed", text: listOf(MAX_FRAME_ITEMS), refusal: null },
    { name: "a list one entry longer", text: listOf(MAX_FRAME_ITEMS + 1), refusal: TOO_MANY_ITEMS },
    { name: "brackets, commas and escaped quotes inside a text", text: `{"a":"${'[{\\",'.repeat(MAX_FRAME_DEPTH + 1)}"}`, refusal: null },
    { name: "a text ending in escaped backslashes, then lists nested too deep", text: `["\\\\",${nested(MAX_FRAME_DEPTH)}]`, refusal: TOO_DEEP },
    { name: "a text that never ends", text: `["${"[".repeat(MAX_FRAME_DEPTH + 1)}`, refusal: null },
  ])("$name", ({ text, refusal }) => {
    expect(frameStructureRefusal(text)).toBe(refusal);
  });

  it("says why in the interface's words", () => {
    expect([TOO_MANY_ITEMS, TOO_MANY_MEMBERS, TOO_MANY_NAMES, TOO_DEEP]).toEqual([
      "网关发来的消息过于复杂（超过 4,194,304 项），已拒收",
      "网关发来的消息过于复杂（超过 1,048,576 个字段），已拒收",
      "网关发来的消息过于复杂（超过 262,144 个不同的字段名），已拒收",
      "网关发来的消息过于复杂（嵌套超过 1,000 层），已拒收",
    ]);
  });

  it("fails the call it answers, drops an event with a notice, and the connection goes on", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const refused: RefusedFrame[] = [];
    await openWith({ frameRefused: (frame) => refused.push(frame) });
    const deep = JSON.parse(nested(MAX_FRAME_DEPTH + 1)) as unknown;
    gateway.handle("chat.history", () => ({ messages: [{ role: "toolResult", content: deep }] }));
    const failed = await connection.call("chat.history", { sessionKey: "agent:main:main" }).catch((reason: unknown) => reason);
    expect(failed).toBeInstanceOf(GatewayCallError);
    expect((failed as Error).message).toBe(TOO_DEEP);

    const seen: unknown[] = [];
    connection.subscribe("chat.side_result", (payload) => seen.push(payload));
    gateway.push("chat.side_result", { sessionKey: "agent:main:main", toolName: "wide", result: JSON.parse(objectOf(0, MAX_MEMBER_NAMES + 1)) });
    gateway.push("chat.side_result", { sessionKey: "agent:main:main", toolName: "next", result: "ok" });
    await waitUntil(() => expect(seen).toEqual([{ sessionKey: "agent:main:main", toolName: "next", result: "ok" }]));
    expect(refused).toEqual([{ event: "chat.side_result", length: expect.any(Number), text: TOO_MANY_NAMES }]);
    await expect(connection.call("skills.status")).resolves.toHaveProperty("skills");
    expect(connection.status).toBe("open");
  });
});

describe("how a call failed", () => {
  it("tells a call never sent, one sent without an answer, and one the gateway refused", async () => {
    ({ connection } = newConnection());
    const notSent = await connection.call("skills.status").catch((reason: unknown) => reason);
    await connectTo(connection, gateway);
    await statusReached(connection, "open");
    gateway.handle("test.fail", () => {
      throw new Error("nope");
    });
    const refused = await connection.call("test.fail").catch((reason: unknown) => reason);
    gateway.hold("agents.list");
    const timedOut = connection.call("agents.list", {}, 1_000).catch((reason: unknown) => reason);
    await gateway.waitForHeld("agents.list", 1);
    await vi.advanceTimersByTimeAsync(1_000);
    gateway.hold("models.list");
    const dropped = connection.call("models.list").catch((reason: unknown) => reason);
    await gateway.waitForHeld("models.list", 1);
    gateway.closeAll(1001, "going away");
    const outcomes = [notSent, refused, await timedOut, await dropped].map((reason) => [
      (reason as GatewayCallError).failure,
      (reason as Error).message,
      callMayHaveRun(reason),
    ]);
    expect(outcomes).toEqual([
      ["not-sent", "ws not open", false],
      ["refused", "nope", false],
      ["unanswered", "rpc timeout: agents.list", true],
      ["unanswered", "ws closed: 1001 going away", true],
    ]);
  });
});

describe("calls", () => {
  it("matches replies to requests by id, in whatever order they come", async () => {
    await openWith();
    gateway.handle("test.echo", (params) => params);
    gateway.hold("test.echo");
    const first = connection.call("test.echo", { n: 1 });
    const second = connection.call("test.echo", { n: 2 });
    await gateway.waitForHeld("test.echo", 2);
    gateway.release("test.echo", 1);
    await expect(second).resolves.toEqual({ n: 2 });
    gateway.release("test.echo");
    await expect(first).resolves.toEqual({ n: 1 });
  });

  it("times out with the method's name and ignores the late reply", async () => {
    await openWith();
    gateway.hold("agents.list");
    const late = connection.call("agents.list", {}, 1_000);
    const failed = expect(late).rejects.toThrow("rpc timeout: agents.list");
    await gateway.waitForHeld("agents.list", 1);
    await vi.advanceTimersByTimeAsync(1_000);
    await failed;
    gateway.release("agents.list");
    gateway.handle("test.echo", (params) => params);
    await expect(connection.call("test.echo", { after: true })).resolves.toEqual({ after: true });
  });

  it.each([
    ["the gateway closes", (c: GatewayConnection) => void c, () => gateway.closeAll(4001, "going away"), "ws closed: 4001 going away"],
    ["the client is unmounted", (c: GatewayConnection) => c.setEndpoint(null), () => {}, "client unmounted"],
  ])("fails pending calls when %s", async (_case, clientSide, gatewaySide, message) => {
    await openWith();
    gateway.hold("models.list");
    const pending = connection.call("models.list");
    const failed = expect(pending).rejects.toThrow(message);
    await gateway.waitForHeld("models.list", 1);
    clientSide(connection);
    gatewaySide();
    await failed;
  });

  it("fails with the gateway's message, or \"rpc error\" without one", async () => {
    await openWith();
    gateway.handle("test.fail", () => {
      throw new Error("nope");
    });
    await expect(connection.call("test.fail")).rejects.toThrow("nope");
    await expect(connection.call("no.such.method")).rejects.toThrow("unknown method: no.such.method");
    gateway.sendRaw(JSON.stringify({ type: "res", id: "c99", ok: false }));
    gateway.handle("test.bare", () => ({}));
    await expect(connection.call("test.bare")).resolves.toEqual({});
  });

  it("ignores binary frames, broken JSON and replies for unknown ids", async () => {
    await openWith();
    const seen: unknown[] = [];
    connection.subscribe("sessions.changed", (payload) => seen.push(payload));
    gateway.sendRaw(Buffer.from([1, 2, 3]));
    gateway.sendRaw("{not json");
    gateway.sendRaw(JSON.stringify({ type: "res", id: "c404", ok: true, payload: 1 }));
    gateway.sendRaw(JSON.stringify({ type: "other" }));
    gateway.push("sessions.changed", { n: 1 });
    await waitUntil(() => expect(seen).toEqual([{ n: 1 }]));
    await expect(connection.call("skills.status")).resolves.toHaveProperty("skills");
  });
});

describe("events and connect callbacks", () => {
  it("gives named handlers the payload, then \"*\" handlers the event and payload", async () => {
    await openWith();
    const order: unknown[] = [];
    connection.subscribe("*", (e) => order.push(["*", e]));
    connection.subscribe("cron", (p) => order.push(["cron", p]));
    const off = connection.subscribe("cron", () => order.push(["removed"]));
    off();
    gateway.push("cron", { id: 1 });
    await waitUntil(() => expect(order).toHaveLength(2));
    expect(order).toEqual([
      ["cron", { id: 1 }],
      ["*", { event: "cron", payload: { id: 1 } }],
    ]);
  });

  it("runs connect callbacks on every open, and at once when already open; a throw spares the others", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    ({ connection } = newConnection());
    const runs: string[] = [];
    connection.onConnect(() => {
      throw new Error("boom");
    });
    connection.onConnect(() => runs.push("early"));
    await connectTo(connection, gateway);
    await statusReached(connection, "open");
    connection.onConnect(() => runs.push("late"));
    expect(runs).toEqual(["early", "late"]);
    expect(error).toHaveBeenCalledWith("[openclaw onConnect] listener threw:", expect.any(Error));
    gateway.closeAll(1000, "");
    await statusReached(connection, "reconnecting");
    await vi.advanceTimersByTimeAsync(1_000);
    await statusReached(connection, "open");
    expect(runs).toEqual(["early", "late", "early", "late"]);
  });
});

describe("user configuration", () => {
  it("loads agents, models and the invocable skills, with scopes and roles from a JWT-shaped token", async () => {
    gateway.reset();
    const token = jwtShaped({ scopes: ["skills:use"], roles: ["owner"] });
    await gateway.stop();
    gateway = await startFakeGateway({ token });
    ({ connection } = newConnection());
    const loaded = userConfigChanged(connection);
    await connectTo(connection, gateway);
    await loaded;
    const config = connection.userConfig;
    expect(config.loaded).toBe(true);
    expect(config.agents.map((a) => a.id)).toEqual(["main", "writer"]);
    expect(config.models).toHaveLength(2);
    expect(config.skills).toEqual([
      { id: "product-copy", name: "商品文案", enabled: true },
      { id: "seo-audit", name: "SEO 体检", enabled: true },
      { id: "order-digest", name: "订单日报", enabled: false },
    ]);
    expect([config.scopes, config.roles, config.souls]).toEqual([["skills:use"], ["owner"], []]);
    connection.setEndpoint(null);
    await gateway.stop();
    gateway = await startFakeGateway({ token: "gw-token-1" });
  });

  it("empties only the list whose call failed, and reloads on config-changed", async () => {
    gateway.handle("models.list", () => {
      throw new Error("models down");
    });
    ({ connection } = newConnection());
    const loaded = userConfigChanged(connection);
    await connectTo(connection, gateway);
    await loaded;
    expect([connection.userConfig.agents.length, connection.userConfig.models.length]).toEqual([2, 0]);
    expect([connection.userConfig.scopes, connection.userConfig.roles]).toEqual([[], []]);

    gateway.state.agents = [{ id: "solo" }];
    const reloaded = userConfigChanged(connection);
    gateway.push("config-changed", { scope: "agents" });
    await reloaded;
    expect(connection.userConfig.agents).toEqual([{ id: "solo" }]);
  });

  it("on role.changed asks the host for a token refresh and reconnects after 1 s", async () => {
    const { refreshGatewayJwt } = await openWith();
    gateway.push("config-changed", { scope: "role.changed" });
    const closed = await gateway.waitForCloses(1);
    expect(closed).toMatchObject({ code: 1000, reason: "role-changed" });
    expect(refreshGatewayJwt).toHaveBeenCalledTimes(1);
    await statusReached(connection, "reconnecting");
    await vi.advanceTimersByTimeAsync(1_000);
    await gateway.waitForHandshakes(2);
    await statusReached(connection, "open");
  });
});
