// One WebSocket connection to the gateway with its signed device handshake,
// reconnect schedule, request/response correlation, event subscriptions and
// the user configuration. Framework-free; `useGatewayClient` wraps it for React.

import {
  browserFacts,
  buildConnectParams,
  readChallenge,
  signedHandshakeText,
  type BrowserFacts,
} from "./connect-params";
import { ROLE_CHANGED_SCOPE } from "./catalogue";
import { pageDeviceIdentity, signWithIdentity, type DeviceIdentity } from "./device-identity";
import { parseIncomingFrame, responseErrorText, type GatewayRequest } from "./frames";
import { buildUserConfig, EMPTY_USER_CONFIG, type UserConfig } from "./user-config";

/** `OpenclawEndpoint` as the desktop shell hands it over. */
export interface GatewayEndpoint {
  base_url?: string;
  ws_url: string;
  token: string;
  version?: string | null;
}

export type GatewayStatus = "closed" | "connecting" | "open" | "error" | "reconnecting";

/** The client has stopped trying to connect (its reconnects are used up). */
export interface GatewayHalt {
  /** The last reason the gateway gave: a refused handshake's message, else a close reason; null when it gave none. */
  reason: string | null;
}

export const START_DELAY_MS = 50;
export const HANDSHAKE_TIMEOUT_MS = 10_000;
export const DEFAULT_CALL_TIMEOUT_MS = 60_000;
export const RECONNECT_DELAYS_MS = [1_000, 2_000, 4_000, 8_000, 15_000] as const;
const MAX_RECONNECTS = RECONNECT_DELAYS_MS.length;

export const WS_NOT_OPEN = "ws not open";
export const CLIENT_UNMOUNTED = "client unmounted";
export const HANDSHAKE_FAILED_REASON = "device handshake failed";
/**
 * Close code of a failed device handshake. The policy-violation code 1008 is
 * the meaning, but a page may only close with 1000 or 3000-4999 (a browser
 * throws for 1008 and leaves the socket open), so the application range's 4008 stands for it.
 */
export const HANDSHAKE_FAILED_CODE = 4008;
/** Close code and reason of a socket whose "connect" got no answer in time (the application range again). */
export const HANDSHAKE_TIMEOUT_CODE = 4408;
export const HANDSHAKE_TIMEOUT_REASON = "connect handshake timeout";

type EventHandler = (payload: unknown) => void;

export interface ConnectionDeps {
  /** The access token of the signed-in user at the moment of signing, or null. */
  accessToken(): string | null | undefined;
  /** Asks the host to hand the gateway a renewed user token ("role.changed"). */
  refreshGatewayJwt(): Promise<unknown>;
  identity?(): Promise<DeviceIdentity>;
  browser?(): BrowserFacts;
  createSocket?(url: string): WebSocket;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

/** What the connection knows about one socket. */
interface SocketState {
  challenged: boolean;
  errored: boolean;
  handshakeId: string | null;
  handshakeTimer: ReturnType<typeof setTimeout> | null;
  handshakeDone: boolean;
}

export class GatewayConnection {
  status: GatewayStatus = "closed";
  userConfig: UserConfig = EMPTY_USER_CONFIG;
  /** Set once no reconnect follows any more; cleared when a connection starts anew (a new endpoint). */
  halted: GatewayHalt | null = null;

  private endpoint: GatewayEndpoint | null = null;
  private socket: WebSocket | null = null;
  private readonly sockets = new WeakMap<WebSocket, SocketState>();
  private startTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnects = 0;
  /** What the gateway last said about a connection of this endpoint that did not last. */
  private lastReason: string | null = null;
  private requestCounter = 0;
  private readonly pending = new Map<string, Pending>();
  private readonly subscribers = new Map<string, Set<EventHandler>>();
  private readonly connectCallbacks = new Set<() => void>();
  private readonly changeListeners = new Set<() => void>();
  private leaveOpen: (() => void) | null = null;

  constructor(private readonly deps: ConnectionDeps) {
    this.call = this.call.bind(this);
    this.subscribe = this.subscribe.bind(this);
    this.onConnect = this.onConnect.bind(this);
    this.refreshUserConfig = this.refreshUserConfig.bind(this);
  }

  /** Tears the old connection down and, for a new endpoint, connects 50 ms later. */
  setEndpoint(endpoint: GatewayEndpoint | null): void {
    this.teardown();
    this.endpoint = endpoint;
    this.lastReason = null;
    this.setHalted(null);
    if (!endpoint) return;
    // A new endpoint starts with a fresh reconnect allowance.
    this.reconnects = 0;
    this.setStatus("connecting");
    this.startTimer = setTimeout(() => {
      this.startTimer = null;
      this.open();
    }, START_DELAY_MS);
  }

  /** Listens to changes of `status` and `userConfig`. */
  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => this.changeListeners.delete(listener);
  }

  call(method: string, params: Record<string, unknown> = {}, timeoutMs = DEFAULT_CALL_TIMEOUT_MS): Promise<unknown> {
    const ws = this.socket;
    if (!ws || !this.isReady(ws)) return Promise.reject(new Error(WS_NOT_OPEN));
    const id = this.nextId();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`rpc timeout: ${method}`));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      this.send(ws, { type: "req", id, method, params });
    });
  }

  subscribe(event: string, handler: EventHandler): () => void {
    let handlers = this.subscribers.get(event);
    if (!handlers) this.subscribers.set(event, (handlers = new Set()));
    // A handler registered twice still runs once per registration.
    const own: EventHandler = (payload) => handler(payload);
    handlers.add(own);
    return () => {
      this.subscribers.get(event)?.delete(own);
    };
  }

  onConnect(callback: () => void): () => void {
    const own = () => callback();
    this.connectCallbacks.add(own);
    if (this.socket && this.isReady(this.socket)) {
      try {
        own();
      } catch (error) {
        console.error("[openclaw onConnect] sync-fire callback threw:", error);
      }
    }
    return () => {
      this.connectCallbacks.delete(own);
    };
  }

  /** Reloads agents, models and skills together; each failed call only empties its list. */
  async refreshUserConfig(): Promise<void> {
    const ws = this.socket;
    const endpoint = this.endpoint;
    if (!ws || !endpoint || !this.isReady(ws)) return;
    const quietly = (method: string) => this.call(method, {}).catch(() => null);
    const [agents, models, skills] = await Promise.all([quietly("agents.list"), quietly("models.list"), quietly("skills.status")]);
    if (this.endpoint !== endpoint) return;
    this.userConfig = buildUserConfig({ agents, models, skills }, endpoint.token);
    this.emitChange();
  }

  // ---- connection -------------------------------------------------------

  private open(): void {
    const endpoint = this.endpoint;
    if (!endpoint) return;
    const state: SocketState = { challenged: false, errored: false, handshakeId: null, handshakeTimer: null, handshakeDone: false };
    let ws: WebSocket;
    try {
      ws = this.deps.createSocket ? this.deps.createSocket(endpoint.ws_url) : new WebSocket(endpoint.ws_url);
    } catch (error) {
      // An address the browser refuses outright counts as a failed connection.
      console.error("[openclaw] cannot open gateway socket:", error);
      state.errored = true;
      this.afterClose(state, 1006, "");
      return;
    }
    this.socket = ws;
    this.sockets.set(ws, state);
    this.setStatus("connecting");
    ws.onmessage = (event) => {
      if (ws === this.socket) this.onFrame(ws, state, event.data);
    };
    ws.onerror = () => {
      if (ws !== this.socket) return;
      state.errored = true;
      this.setStatus("error");
    };
    ws.onclose = (event) => {
      if (ws !== this.socket) return;
      this.socket = null;
      this.clearHandshake(state);
      this.failPending(`ws closed: ${event.code} ${event.reason}`);
      this.afterClose(state, event.code, event.reason);
    };
  }

  private afterClose(state: SocketState, code: number, reason: string): void {
    this.leaveOpenState();
    if (reason) this.lastReason = reason;
    if (this.reconnects < MAX_RECONNECTS) {
      const delay = RECONNECT_DELAYS_MS[this.reconnects];
      this.reconnects += 1;
      this.setStatus("reconnecting");
      this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = null;
        this.open();
      }, delay);
      return;
    }
    this.setStatus(state.errored || code === 1008 || code >= 4000 ? "error" : "closed");
    this.setHalted({ reason: this.lastReason });
  }

  private teardown(): void {
    if (this.startTimer) clearTimeout(this.startTimer);
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.startTimer = this.reconnectTimer = null;
    this.reconnects = MAX_RECONNECTS;
    const ws = this.socket;
    this.socket = null;
    if (ws) {
      const state = this.sockets.get(ws);
      if (state) this.clearHandshake(state);
      if (ws.readyState === WebSocket.CONNECTING) ws.addEventListener("open", () => ws.close());
      else if (ws.readyState === WebSocket.OPEN) ws.close();
    }
    this.failPending(CLIENT_UNMOUNTED);
    this.leaveOpenState();
    if (this.endpoint) this.setStatus("closed");
  }

  // ---- frames -----------------------------------------------------------

  private onFrame(ws: WebSocket, state: SocketState, data: unknown): void {
    const frame = parseIncomingFrame(data);
    if (!frame) return;
    if (frame.type === "res") {
      if (frame.id === state.handshakeId) {
        this.finishHandshake(state, frame.ok, responseErrorText(frame));
        return;
      }
      const pending = this.pending.get(frame.id);
      if (!pending) return;
      this.pending.delete(frame.id);
      clearTimeout(pending.timer);
      if (frame.ok) pending.resolve(frame.payload);
      else pending.reject(new Error(responseErrorText(frame)));
      return;
    }
    if (frame.event === "connect.challenge") {
      void this.answerChallenge(ws, state, frame.payload);
      return;
    }
    this.deliver(frame.event, frame.payload);
  }

  private deliver(event: string, payload: unknown): void {
    const named = [...(this.subscribers.get(event) ?? [])];
    console.debug("[ws event]", event, "subscribers=", named.length);
    for (const handler of named) this.runHandler(handler, payload);
    for (const handler of [...(this.subscribers.get("*") ?? [])]) this.runHandler(handler, { event, payload });
  }

  private runHandler(handler: EventHandler, payload: unknown): void {
    try {
      handler(payload);
    } catch (error) {
      console.error("[openclaw] event handler threw:", error);
    }
  }

  // ---- handshake --------------------------------------------------------

  private async answerChallenge(ws: WebSocket, state: SocketState, payload: unknown): Promise<void> {
    if (state.challenged) return;
    state.challenged = true;
    if (ws.readyState !== WebSocket.OPEN) return;
    const endpoint = this.endpoint;
    if (!endpoint) return;
    let params;
    try {
      const challenge = readChallenge(payload);
      const identity = await (this.deps.identity ?? pageDeviceIdentity)();
      const signature = signWithIdentity(identity, signedHandshakeText(identity.id, challenge, endpoint.token));
      params = buildConnectParams({
        identity,
        signature,
        challenge,
        gatewayToken: endpoint.token,
        endpointVersion: endpoint.version,
        accessToken: this.deps.accessToken(),
        browser: (this.deps.browser ?? browserFacts)(),
      });
    } catch (error) {
      if (ws !== this.socket || ws.readyState !== WebSocket.OPEN) return;
      this.setStatus("error");
      console.error("[openclaw] device handshake failed", error instanceof Error ? error.message : "unknown error");
      ws.close(HANDSHAKE_FAILED_CODE, HANDSHAKE_FAILED_REASON);
      return;
    }
    if (ws !== this.socket || ws.readyState !== WebSocket.OPEN) return;
    const id = this.nextId();
    state.handshakeId = id;
    state.handshakeTimer = setTimeout(() => {
      state.handshakeId = null;
      state.handshakeTimer = null;
      state.errored = true;
      this.setStatus("error");
      console.error("[openclaw] connect handshake timeout");
      // A socket without a handshake carries nothing: close it, and the reconnect schedule takes over
      // as after any lost connection (so what waits in the offline queue goes once the gateway answers).
      if (ws === this.socket) ws.close(HANDSHAKE_TIMEOUT_CODE, HANDSHAKE_TIMEOUT_REASON);
    }, HANDSHAKE_TIMEOUT_MS);
    this.send(ws, { type: "req", id, method: "connect", params: params as unknown as Record<string, unknown> });
  }

  private finishHandshake(state: SocketState, ok: boolean, errorText: string): void {
    this.clearHandshake(state);
    if (!ok) {
      this.lastReason = errorText;
      this.setStatus("error");
      console.error("[openclaw] connect handshake rejected:", errorText);
      return;
    }
    state.handshakeDone = true;
    this.reconnects = 0;
    this.lastReason = null;
    this.setStatus("open");
    this.enterOpenState();
  }

  private clearHandshake(state: SocketState): void {
    if (state.handshakeTimer) clearTimeout(state.handshakeTimer);
    state.handshakeTimer = null;
    state.handshakeId = null;
  }

  // ---- open state -------------------------------------------------------

  private enterOpenState(): void {
    this.leaveOpenState();
    this.leaveOpen = this.subscribe("config-changed", (payload) => this.onConfigChanged(payload));
    for (const callback of [...this.connectCallbacks]) {
      try {
        callback();
      } catch (error) {
        console.error("[openclaw onConnect] listener threw:", error);
      }
    }
    void this.refreshUserConfig();
  }

  private leaveOpenState(): void {
    this.leaveOpen?.();
    this.leaveOpen = null;
  }

  private onConfigChanged(payload: unknown): void {
    void this.refreshUserConfig();
    const scope = payload && typeof payload === "object" ? (payload as { scope?: unknown }).scope : undefined;
    if (scope !== ROLE_CHANGED_SCOPE) return;
    this.deps.refreshGatewayJwt().catch((error: unknown) => console.error("[role.changed] refresh_openclaw_jwt failed:", error));
    this.socket?.close(1000, "role-changed");
  }

  // ---- helpers ----------------------------------------------------------

  /** Calls go out only over an open socket whose handshake has succeeded. */
  private isReady(ws: WebSocket): boolean {
    return ws.readyState === WebSocket.OPEN && this.sockets.get(ws)?.handshakeDone === true;
  }

  private nextId(): string {
    this.requestCounter += 1;
    return `c${this.requestCounter}`;
  }

  private send(ws: WebSocket, request: GatewayRequest): void {
    ws.send(JSON.stringify(request));
  }

  private failPending(message: string): void {
    const entries = [...this.pending.values()];
    this.pending.clear();
    for (const entry of entries) {
      clearTimeout(entry.timer);
      entry.reject(new Error(message));
    }
  }

  private setHalted(halted: GatewayHalt | null): void {
    if (this.halted === halted) return;
    this.halted = halted;
    this.emitChange();
  }

  private setStatus(status: GatewayStatus): void {
    if (this.status === status) return;
    this.status = status;
    this.emitChange();
  }

  private emitChange(): void {
    for (const listener of [...this.changeListeners]) listener();
  }
}
