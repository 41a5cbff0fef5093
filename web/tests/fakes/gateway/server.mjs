// A fake OpenClaw gateway on 127.0.0.1: the challenge, the signed "connect"
// check, scripted method handlers (one file per area in ./handlers), pushed
// events, switches to misbehave, and GET /_health with the Bearer token.
// Plain Node (no build step), so tests, the demo and the program's runtime
// start all run the same code; see README.md.

import { randomUUID } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { checkConnect } from "./handshake.mjs";
import { defaultState } from "./state.mjs";

// Node's own loader, so that test runners with browser conditions still get the server side of `ws`.
const require = createRequire(import.meta.url);
const { WebSocketServer } = require("ws");

const HANDLERS_DIR = join(dirname(fileURLToPath(import.meta.url)), "handlers");

/** A refusal with the gateway's error code; any other thrown error is refused as INVALID_REQUEST. */
export class GatewayError extends Error {
  constructor(message, code = "INVALID_REQUEST") {
    super(message);
    this.code = code;
  }
}

function defaultMisbehaviour() {
  return {
    /** Send a second challenge right after the first. */
    secondChallenge: false,
    /** Replace the challenge payload: (challenge) => payload. */
    challengePayload: null,
    /** Refuse every handshake with this text (then close 1008). */
    refuseHandshake: null,
    /** The close code after a refused handshake (1008 unless given; the upstream gateway closes "pairing required" with 4001). */
    refusalCloseCode: null,
    /** Close a refused socket with this reason instead of the refusal's first 120 characters. */
    refusalCloseReason: null,
    /** Keep a refused socket open, as a gateway may. */
    keepRefusedOpen: false,
    /** Never answer "connect". */
    silentHandshake: false,
    /** Close each new connection at once with {code, reason}. */
    closeOnOpen: null,
    /** Take each new connection and say nothing on it (no challenge). */
    silentOpen: false,
    /** Drop each "connect" unanswered: close with {code, reason}, or "terminate" (no close frame: 1006). */
    dropConnect: null,
  };
}

/** The tick interval the gateway announces in "hello-ok" and keeps (a "tick" event each time). */
const DEFAULT_TICK_INTERVAL_MS = 30_000;
/** KORVEX_FAKE_GATEWAY_TICK_MS: the interval, or "0" for a gateway that announces none and never ticks. */
const tickIntervalFromEnvironment = () => {
  const text = process.env.KORVEX_FAKE_GATEWAY_TICK_MS;
  if (text === "0") return 0;
  const value = Number(text);
  return Number.isInteger(value) && value > 0 ? value : DEFAULT_TICK_INTERVAL_MS;
};
/** KORVEX_FAKE_GATEWAY_HEALTH_DELAY_MS: how late GET /_health is answered (0 unless given). */
const healthDelayFromEnvironment = () => {
  const value = Number(process.env.KORVEX_FAKE_GATEWAY_HEALTH_DELAY_MS);
  return Number.isInteger(value) && value > 0 ? value : 0;
};
/**
 * KORVEX_FAKE_GATEWAY_HEALTH_DELAY_FILE: a file whose number, while it is there, is how late
 * GET /_health is answered (read at each request), so a test can make a running gateway slow
 * after its start's health wait has passed. Null when the file is not there or holds no number.
 */
const healthDelayFromFile = () => {
  const file = process.env.KORVEX_FAKE_GATEWAY_HEALTH_DELAY_FILE;
  if (!file) return null;
  try {
    const value = Number(readFileSync(file, "utf8").trim());
    return Number.isInteger(value) && value >= 0 ? value : null;
  } catch {
    return null;
  }
};

async function loadHandlerFiles(gateway) {
  const files = readdirSync(HANDLERS_DIR)
    .filter((name) => name.endsWith(".mjs"))
    .sort();
  for (const name of files) {
    const module = await import(pathToFileURL(join(HANDLERS_DIR, name)).href);
    module.default(gateway);
  }
}

/**
 * Starts a fake gateway. Options: `token` (the gateway token), `port` (0 = any
 * free port), `version` (reported in hello-ok), `log` (print each request; also
 * when KORVEX_FAKE_GATEWAY_LOG is "1"),
 * `tickIntervalMs` (the "tick" events' interval, announced in hello-ok; 30 s unless
 * KORVEX_FAKE_GATEWAY_TICK_MS says otherwise; 0 for none: no interval announced, no ticks),
 * `healthDelayMs` (how late GET /_health is answered; KORVEX_FAKE_GATEWAY_HEALTH_DELAY_MS, else 0;
 * the gateway's `healthDelayMs` changes it while it runs).
 */
export async function startFakeGateway({
  token = "fake-gateway-token",
  port = 0,
  version = "2026.10.1",
  log = process.env.KORVEX_FAKE_GATEWAY_LOG === "1",
  tickIntervalMs = tickIntervalFromEnvironment(),
  healthDelayMs = healthDelayFromEnvironment(),
} = {}) {
  let handlers = new Map();
  let defaultHandlers = new Map();
  const connections = new Set();
  const waiters = new Set();
  const holding = new Set();
  let held = [];
  let connectionCounter = 0;
  let suspended = false;
  /** While frozen (a stopped process): what arrives waits, nothing is sent, until `thaw`. */
  let frozen = false;
  let frozenWork = [];

  function notify() {
    for (const waiter of [...waiters]) {
      const value = waiter.test();
      if (value !== undefined) {
        waiters.delete(waiter);
        waiter.resolve(value);
      }
    }
  }

  function waitFor(test) {
    const value = test();
    if (value !== undefined) return Promise.resolve(value);
    return new Promise((resolve) => waiters.add({ test, resolve }));
  }

  function send(connection, frame) {
    if (frozen) {
      frozenWork.push({ run: () => send(connection, frame) });
      return;
    }
    if (connection.ws.readyState === connection.ws.OPEN) connection.ws.send(JSON.stringify(frame));
  }

  function record(connection, method, params, id) {
    const entry = { connection: connection.id, id, method, params };
    gateway.requests.push(entry);
    if (log) console.log(`[fake-gateway] #${connection.id} ${method} ${JSON.stringify(params)}`);
    notify();
    return entry;
  }

  async function answer(connection, frame) {
    const handler = handlers.get(frame.method);
    let reply;
    try {
      if (!handler) throw new GatewayError(`unknown method: ${frame.method}`, "METHOD_NOT_FOUND");
      const payload = await handler(frame.params ?? {}, { gateway, connection: connection.id });
      reply = { type: "res", id: frame.id, ok: true, payload: payload ?? {} };
    } catch (error) {
      reply = {
        type: "res",
        id: frame.id,
        ok: false,
        error: { code: error?.code ?? "INVALID_REQUEST", message: error instanceof Error ? error.message : String(error) },
      };
    }
    if (holding.has(frame.method)) {
      held.push({ method: frame.method, send: () => send(connection, reply) });
      notify();
      return;
    }
    send(connection, reply);
  }

  function onConnect(connection, frame) {
    connection.connectRequests += 1;
    if (connection.connectRequests > 1) return;
    if (gateway.misbehave.silentHandshake) return;
    const drop = gateway.misbehave.dropConnect;
    if (drop) {
      if (drop === "terminate") connection.ws.terminate();
      else connection.ws.close(drop.code, drop.reason ?? "");
      return;
    }
    const refusal = gateway.misbehave.refuseHandshake ?? checkConnect(frame.params, { token, challenge: connection.challenge });
    connection.connectParams = frame.params;
    if (refusal) {
      send(connection, { type: "res", id: frame.id, ok: false, error: { code: "INVALID_REQUEST", message: refusal } });
      gateway.refusals.push(refusal);
      notify();
      if (!gateway.misbehave.keepRefusedOpen) connection.ws.close(gateway.misbehave.refusalCloseCode ?? 1008, gateway.misbehave.refusalCloseReason ?? refusal.slice(0, 120));
      return;
    }
    connection.handshaken = true;
    gateway.handshakes.push({ connection: connection.id, params: frame.params });
    send(connection, {
      type: "res",
      id: frame.id,
      ok: true,
      payload: {
        type: "hello-ok",
        protocol: 4,
        server: { version, connId: String(connection.id) },
        auth: { method: "token", role: frame.params?.role, scopes: frame.params?.scopes ?? [] },
        policy: tickIntervalMs > 0 ? { tickIntervalMs } : {},
      },
    });
    notify();
  }

  function onMessage(connection, data, isBinary) {
    if (frozen) {
      frozenWork.push({ run: () => onMessage(connection, data, isBinary), method: frameMethod(data, isBinary) });
      notify();
      return;
    }
    if (isBinary) return;
    let frame;
    try {
      frame = JSON.parse(String(data));
    } catch {
      return;
    }
    if (!frame || frame.type !== "req" || typeof frame.method !== "string") return;
    record(connection, frame.method, frame.params ?? {}, frame.id);
    if (frame.method === "connect") return onConnect(connection, frame);
    // Nothing but "connect" opens a connection.
    if (!connection.handshaken) {
      connection.ws.close(1008, "first request must be connect");
      return;
    }
    void answer(connection, frame);
  }

  /** The method of a request frame, or null (for what waits while frozen). */
  function frameMethod(data, isBinary) {
    if (isBinary) return null;
    try {
      const frame = JSON.parse(String(data));
      return frame && frame.type === "req" && typeof frame.method === "string" ? frame.method : null;
    } catch {
      return null;
    }
  }

  const wss = new WebSocketServer({ noServer: true });
  wss.on("connection", (ws) => {
    connectionCounter += 1;
    const challenge = { nonce: randomUUID(), ts: Date.now() };
    const connection = { id: connectionCounter, ws, challenge, handshaken: false, connectRequests: 0, connectParams: null };
    connections.add(connection);
    ws.on("message", (data, isBinary) => onMessage(connection, data, isBinary));
    ws.on("close", (code, reason) => {
      connections.delete(connection);
      gateway.closes.push({ connection: connection.id, code, reason: String(reason) });
      notify();
    });
    if (gateway.misbehave.closeOnOpen) {
      ws.close(gateway.misbehave.closeOnOpen.code, gateway.misbehave.closeOnOpen.reason ?? "");
      return;
    }
    if (gateway.misbehave.silentOpen) {
      notify();
      return;
    }
    const payload = gateway.misbehave.challengePayload ? gateway.misbehave.challengePayload(challenge) : challenge;
    send(connection, { type: "event", event: "connect.challenge", payload });
    if (gateway.misbehave.secondChallenge) {
      send(connection, { type: "event", event: "connect.challenge", payload: { nonce: randomUUID(), ts: Date.now() } });
    }
    notify();
  });

  const server = createServer((req, res) => {
    if (frozen) {
      frozenWork.push({ run: () => server.emit("request", req, res), drop: () => res.destroy() });
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (req.method === "GET" && url.pathname === "/_health") {
      const ok = req.headers.authorization === `Bearer ${token}`;
      gateway.healthRequests += 1;
      const delay = healthDelayFromFile() ?? gateway.healthDelayMs;
      if (log) console.log(`[fake-gateway] GET /_health ${ok ? 200 : 401} after ${delay} ms`);
      const reply = () => {
        res.writeHead(ok ? 200 : 401, { "Content-Type": "application/json" });
        res.end(JSON.stringify(ok ? { ok: true, status: "live" } : { ok: false, error: "unauthorized" }));
      };
      if (delay > 0) setTimeout(reply, delay);
      else reply();
      return;
    }
    res.writeHead(404, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ error: "not found" }));
  });
  server.on("upgrade", (req, socket, head) => {
    if (frozen) {
      // A stopped process: the connection is taken by the system, the upgrade is answered only after `thaw`.
      gateway.attempts += 1;
      notify();
      frozenWork.push({ run: () => !socket.destroyed && upgrade(req, socket, head), drop: () => socket.destroy() });
      return;
    }
    gateway.attempts += 1;
    notify();
    upgrade(req, socket, head);
  });

  function upgrade(req, socket, head) {
    if (suspended) {
      socket.end("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n");
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit("connection", ws, req));
  }

  /** Ends a freeze without doing what waited: held connections and requests are dropped. */
  function dropFrozenWork() {
    frozen = false;
    const work = frozenWork;
    frozenWork = [];
    for (const item of work) item.drop?.();
  }

  // The gateway's heartbeat: a "tick" to every connection past its handshake (none without an interval).
  const ticker =
    tickIntervalMs > 0
      ? setInterval(() => {
          if (!frozen) gateway.push("tick", { ts: Date.now() });
        }, tickIntervalMs)
      : null;
  ticker?.unref?.();

  const gateway = {
    token,
    version,
    port: 0,
    url: "",
    httpUrl: "",
    state: defaultState(),
    misbehave: defaultMisbehaviour(),
    /** Every request received, "connect" included: {connection, id, method, params}. */
    requests: [],
    /** Accepted handshakes: {connection, params}. */
    handshakes: [],
    /** Refusal texts of refused handshakes. */
    refusals: [],
    /** Closed connections: {connection, code, reason}. */
    closes: [],
    /** WebSocket upgrade requests, refused ones included. */
    attempts: 0,

    /** Sets the handler of a method: (params, {gateway, connection}) => reply (or a promise); throw to refuse. */
    handle(method, handler) {
      handlers.set(method, handler);
    },
    /** The handler set for a method now (to wrap it), or undefined. */
    handlerOf(method) {
      return handlers.get(method);
    },
    /** Sends an event to every connection that finished its handshake. */
    push(event, payload) {
      for (const connection of connections) if (connection.handshaken) send(connection, { type: "event", event, payload });
    },
    /** Sends raw data (text, or a Buffer as a binary frame) to every handshaken connection. */
    sendRaw(data) {
      for (const connection of connections) if (connection.handshaken) connection.ws.send(data);
    },
    /** Replies to a method wait until `release` (for late and out-of-order replies). */
    hold(method) {
      holding.add(method);
    },
    /** Sends the held replies of a method: all, or the one at `index` in arrival order. */
    release(method, index) {
      const mine = held.filter((h) => h.method === method);
      const chosen = index === undefined ? mine : [mine[index]].filter(Boolean);
      held = held.filter((h) => !chosen.includes(h));
      if (index === undefined) holding.delete(method);
      for (const h of chosen) h.send();
    },
    /** Resolves when `count` replies of a method are held. */
    waitForHeld(method, count = 1) {
      return waitFor(() => (held.filter((h) => h.method === method).length >= count ? true : undefined));
    },
    /** Resolves with the `count`-th request of a method. */
    waitForRequest(method, count = 1) {
      return waitFor(() => gateway.requests.filter((r) => r.method === method)[count - 1]);
    },
    /** Resolves when `count` handshakes have been accepted in total. */
    waitForHandshakes(count = 1) {
      return waitFor(() => gateway.handshakes[count - 1]);
    },
    /** Resolves when `count` connection attempts have arrived in total. */
    waitForAttempts(count) {
      return waitFor(() => (gateway.attempts >= count ? true : undefined));
    },
    /** Resolves when `count` connections have closed in total. */
    waitForCloses(count = 1) {
      return waitFor(() => gateway.closes[count - 1]);
    },
    /** Resolves when `count` handshakes have been refused in total. */
    waitForRefusals(count = 1) {
      return waitFor(() => gateway.refusals[count - 1]);
    },
    /** Resolves when no connection is open. */
    waitForIdle() {
      return waitFor(() => (connections.size === 0 ? true : undefined));
    },
    /** Number of open connections. */
    openConnections() {
      return connections.size;
    },
    /** Closes every connection with a code and reason. */
    closeAll(code = 1000, reason = "") {
      for (const connection of connections) connection.ws.close(code, reason);
    },
    /**
     * Stops the gateway as SIGSTOP would: connections stay, new ones are taken but not answered,
     * nothing is sent (no ticks, no replies), and what arrives meanwhile waits for `thaw`.
     */
    freeze() {
      frozen = true;
    },
    /** Goes on as SIGCONT would: what waited is handled in its order (requests run, replies go out). */
    thaw() {
      frozen = false;
      const work = frozenWork;
      frozenWork = [];
      for (const item of work) item.run();
    },
    /** Whether `freeze` holds. */
    isFrozen() {
      return frozen;
    },
    /**
     * Resolves when `count` requests of a method that arrived while frozen wait for `thaw` (what a
     * stopped process's socket holds: the test knows a request reached it, which the gateway cannot say).
     */
    waitForWaitingRequests(method, count = 1) {
      return waitFor(() => (frozenWork.filter((item) => item.method === method).length >= count ? true : undefined));
    },
    /** The announced tick interval (0: none announced, no ticks). */
    tickIntervalMs,
    /** How late GET /_health is answered, in ms (a busy gateway's event loop). */
    healthDelayMs,
    /** GET /_health requests received. */
    healthRequests: 0,
    /** Drops every connection and refuses new ones until `resume` (a gateway that went away). */
    suspend() {
      suspended = true;
      for (const connection of connections) connection.ws.terminate();
    },
    resume() {
      suspended = false;
    },
    /** Fresh state, default handlers and behaviour, empty logs. */
    reset() {
      gateway.state = defaultState();
      gateway.misbehave = defaultMisbehaviour();
      handlers = new Map(defaultHandlers);
      holding.clear();
      held = [];
      suspended = false;
      dropFrozenWork();
      gateway.requests.length = 0;
      gateway.handshakes.length = 0;
      gateway.refusals.length = 0;
      gateway.closes.length = 0;
      gateway.attempts = 0;
    },
    async stop() {
      if (ticker) clearInterval(ticker);
      dropFrozenWork();
      for (const waiter of waiters) waiter.resolve(undefined);
      waiters.clear();
      for (const connection of connections) connection.ws.terminate();
      wss.close();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };

  await loadHandlerFiles(gateway);
  defaultHandlers = new Map(handlers);

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve());
  });
  gateway.port = server.address().port;
  gateway.url = `ws://127.0.0.1:${gateway.port}`;
  gateway.httpUrl = `http://127.0.0.1:${gateway.port}`;
  return gateway;
}
