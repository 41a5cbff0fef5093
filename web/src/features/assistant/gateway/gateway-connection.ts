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
import {
  droppedConnectText,
  GATEWAY_GONE_TEXT,
  GATEWAY_STILL_GONE_TEXT,
  NOT_OURS_TEXT,
  UNCONFIRMED_TEXT,
  type GatewayConfirmation,
} from "./gateway-confirmation";
import { frameStructureRefusal, parseIncomingFrame, responseErrorText, type GatewayRequest } from "./frames";
import { PROBE_METHOD, SilenceWatch, silenceRule } from "./silence-watch";
import { buildUserConfig, EMPTY_USER_CONFIG, type UserConfig } from "./user-config";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";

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
  /**
   * Why the last connection did not last: a refused handshake's message or a close reason the
   * gateway gave, or the client's own words when it gave up waiting; null when nothing was said.
   */
  reason: string | null;
  /** True when the reason is the client's own (a time-out), not the gateway's. */
  byClient: boolean;
}

/** How a failed call failed: never sent, sent without an answer (it may still run), or refused by the gateway. */
export type CallFailure = "not-sent" | "unanswered" | "refused";

/** A failed call; the message is the failure text callers show. */
export class GatewayCallError extends Error {
  constructor(
    message: string,
    readonly failure: CallFailure,
  ) {
    super(message);
    this.name = "GatewayCallError";
  }
}

/** Whether a failed call never left the client ("ws not open"). */
export function callNeverSent(reason: unknown): boolean {
  return reason instanceof GatewayCallError && reason.failure === "not-sent";
}

/** Whether a failed call went out and got no answer, so the gateway may still run it. */
export function callMayHaveRun(reason: unknown): boolean {
  return reason instanceof GatewayCallError && reason.failure === "unanswered";
}

export const START_DELAY_MS = 50;
/** The time each step of the handshake may take: the socket's opening, the challenge, the "connect" reply. */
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
/** Close code of a socket the client gave up waiting on (the application range again), with the reason per step. */
export const HANDSHAKE_TIMEOUT_CODE = 4408;
export const HANDSHAKE_TIMEOUT_REASON = "connect handshake timeout";
export const OPEN_TIMEOUT_REASON = "socket open timeout";
export const CHALLENGE_TIMEOUT_REASON = "connect challenge timeout";
export const SILENCE_REASON = "gateway silent";
/** Close reason of a socket whose listener the host did not confirm as our gateway. */
export const NOT_CONFIRMED_REASON = "gateway not confirmed";
/** Close code and reason of a socket whose "connect" the gateway refused and kept open (the application range's 4008 again). */
export const CONNECT_REFUSED_CODE = HANDSHAKE_FAILED_CODE;
export const CONNECT_REFUSED_REASON = "connect refused";

export type HandshakeStep = "open" | "challenge" | "connect";

/** What the panel says when the client gave up waiting on a step (the halt banner shows the last one). */
export const STEP_TIMEOUT_TEXT: Record<HandshakeStep, string> = {
  open: "网关 10 秒内没有接受连接",
  challenge: "网关接受了连接，但 10 秒内没有发起握手",
  connect: "网关 10 秒内没有答复握手请求",
};
const STEP_WIRE_REASON: Record<HandshakeStep, string> = {
  open: OPEN_TIMEOUT_REASON,
  challenge: CHALLENGE_TIMEOUT_REASON,
  connect: HANDSHAKE_TIMEOUT_REASON,
};
const STEP_LOG: Record<HandshakeStep, string> = {
  open: "[openclaw] gateway socket did not open in time",
  challenge: "[openclaw] no connect.challenge in time",
  connect: "[openclaw] connect handshake timeout",
};

// How an open connection counts as lost (silence-watch.ts); re-exported for the connection's users.
export { SILENCE_TICKS, silenceAllowance, silenceText, unansweredProbeText } from "./silence-watch";

/**
 * The longest frame the client reads (in characters of the text frame). A longer frame is not parsed:
 * a reply fails its call with `frameTooLargeText`, anything else is dropped and reported. A frame
 * whose structure is too complex to parse within bounds (frames.ts) is refused the same way.
 */
export const MAX_FRAME_LENGTH = 32 * 1024 * 1024;
const megabytes = (length: number) => `${(length / (1024 * 1024)).toFixed(1)} MB`;
export const frameTooLargeText = (length: number, limit = MAX_FRAME_LENGTH) =>
  `网关发来的消息过大（${megabytes(length)}，上限 ${megabytes(limit)}），已拒收`;

/** A frame the client refused for its size or structure: the event it carried when that could be read, its length and the reason. */
export interface RefusedFrame {
  event: string | null;
  length: number;
  text: string;
}

type EventHandler = (payload: unknown) => void;

export interface ConnectionDeps {
  /** The access token of the signed-in user at the moment of signing, or null. */
  accessToken(): string | null | undefined;
  /** Asks the host to hand the gateway a renewed user token ("role.changed"). */
  refreshGatewayJwt(): Promise<unknown>;
  identity?(): Promise<DeviceIdentity>;
  browser?(): BrowserFacts;
  createSocket?(url: string): WebSocket;
  /** A frame that was not an answer to a call was refused for its size. */
  frameRefused?(frame: RefusedFrame): void;
  /** The longest frame read (`MAX_FRAME_LENGTH` unless a test gives a smaller one). */
  maxFrameLength?: number;
  /**
   * Asks the host whether the listener at the endpoint is our gateway, once per attempt after its
   * challenge: "connect" (with the gateway token and the user's access token) goes only on "confirmed".
   */
  confirmGateway(endpoint: GatewayEndpoint): Promise<GatewayConfirmation>;
  /** Our gateway has ended (or moved): the host's start path should bring ours back (a new endpoint follows). */
  gatewayGone?(): void;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

/** What the connection knows about one socket. */
interface SocketState {
  challenged: boolean;
  /** The host confirmed that this socket's listener is our gateway (only then do its words count). */
  confirmed: boolean;
  errored: boolean;
  handshakeId: string | null;
  /** The time-out of the handshake step under way (open, challenge or connect reply). */
  stepTimer: ReturnType<typeof setTimeout> | null;
  handshakeDone: boolean;
  /** The liveness watch of the open connection (past its handshake). */
  watch: SilenceWatch | null;
}

interface LastReason {
  text: string;
  byClient: boolean;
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
  /** Why the last connection of this endpoint did not last (the gateway's words, or the client's own). */
  private lastReason: LastReason | null = null;
  /** The gateway (address and token) last reported gone: reported once, so a host that hands it over again cannot loop. */
  private reportedGone: string | null = null;
  /** Counts the attempts begun (and teardowns), so an attempt whose confirmation comes late knows it is over. */
  private attempts = 0;
  private requestCounter = 0;
  private readonly pending = new Map<string, Pending>();
  private readonly subscribers = new Map<string, Set<EventHandler>>();
  private readonly connectCallbacks = new Set<() => void>();
  private readonly changeListeners = new Set<() => void>();
  private leaveOpen: (() => void) | null = null;

  private readonly maxFrameLength: number;

  constructor(private readonly deps: ConnectionDeps) {
    this.maxFrameLength = deps.maxFrameLength ?? MAX_FRAME_LENGTH;
    this.call = this.call.bind(this);
    this.subscribe = this.subscribe.bind(this);
    this.onConnect = this.onConnect.bind(this);
    this.refreshUserConfig = this.refreshUserConfig.bind(this);
    this.hasWorkingSocket = this.hasWorkingSocket.bind(this);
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
      void this.openConfirmed();
    }, START_DELAY_MS);
  }

  /** Listens to changes of `status` and `userConfig`. */
  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => this.changeListeners.delete(listener);
  }

  call(method: string, params: Record<string, unknown> = {}, timeoutMs = DEFAULT_CALL_TIMEOUT_MS): Promise<unknown> {
    const ws = this.socket;
    if (!ws || !this.isReady(ws)) return Promise.reject(new GatewayCallError(WS_NOT_OPEN, "not-sent"));
    const id = this.nextId();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new GatewayCallError(`rpc timeout: ${method}`, "unanswered"));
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

  /**
   * Each attempt first asks the host whether the endpoint's listener is our gateway: no socket goes to
   * an address it does not confirm (a stranger there gets not even a connection). The answer is asked
   * again after the challenge, on the socket itself, before any token goes (the port may change hands between).
   */
  private async openConfirmed(): Promise<void> {
    const endpoint = this.endpoint;
    if (!endpoint) return;
    const attempt = ++this.attempts;
    this.setStatus("connecting");
    const confirmation = await this.deps.confirmGateway(endpoint);
    // Torn down, or handed another endpoint, meanwhile.
    if (attempt !== this.attempts || this.endpoint !== endpoint) return;
    if (confirmation.state !== "confirmed") {
      this.notConfirmed(confirmation, endpoint);
      return;
    }
    this.open();
  }

  private open(): void {
    const endpoint = this.endpoint;
    if (!endpoint) return;
    const state: SocketState = {
      challenged: false,
      confirmed: false,
      errored: false,
      handshakeId: null,
      stepTimer: null,
      handshakeDone: false,
      watch: null,
    };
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
    // Every step of the handshake has its time: a gateway that takes the connection and then
    // stops (or never answers) counts as a failed attempt instead of "connecting" for good.
    this.startStep(ws, state, "open");
    ws.onopen = () => {
      if (ws === this.socket && !state.challenged) this.startStep(ws, state, "challenge");
    };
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
      const droppedConnect = state.handshakeId !== null;
      this.stopTimers(state);
      this.failPending(`ws closed: ${event.code} ${event.reason}`);
      // Only our gateway's words are repeated; a close before the host confirmed the listener says nothing.
      if (droppedConnect) this.rememberReason(droppedConnectText(event.code, event.reason), true);
      this.afterClose(state, event.code, droppedConnect || !state.confirmed ? "" : event.reason);
    };
  }

  /** Arms the time-out of a handshake step (replacing the previous step's). */
  private startStep(ws: WebSocket, state: SocketState, step: HandshakeStep): void {
    this.clearStep(state);
    state.stepTimer = setTimeout(() => {
      state.stepTimer = null;
      state.handshakeId = null;
      console.error(STEP_LOG[step]);
      this.giveUp(ws, state, STEP_TIMEOUT_TEXT[step], STEP_WIRE_REASON[step]);
    }, HANDSHAKE_TIMEOUT_MS);
  }

  /**
   * The client stops waiting on a socket: it is let go at once (a stopped gateway may never finish
   * a closing handshake), its calls fail as unanswered, and the attempt counts as failed with the
   * client's own reason, so the reconnect schedule and, after it, the halt banner follow.
   */
  private giveUp(ws: WebSocket, state: SocketState, reason: string, wireReason: string): void {
    if (ws !== this.socket) return;
    this.socket = null;
    this.stopTimers(state);
    state.errored = true;
    this.rememberReason(reason, true);
    this.setStatus("error");
    ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
    try {
      ws.close(HANDSHAKE_TIMEOUT_CODE, wireReason);
    } catch (error) {
      console.error("[openclaw] closing the gateway socket failed:", error);
    }
    this.failPending(`ws closed: ${HANDSHAKE_TIMEOUT_CODE} ${wireReason}`);
    this.afterClose(state, HANDSHAKE_TIMEOUT_CODE, "");
  }

  private afterClose(state: SocketState, code: number, reason: string): void {
    this.leaveOpenState();
    if (reason) this.rememberReason(reason, false);
    if (this.reconnects < MAX_RECONNECTS) {
      const delay = RECONNECT_DELAYS_MS[this.reconnects];
      this.reconnects += 1;
      this.setStatus("reconnecting");
      this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = null;
        void this.openConfirmed();
      }, delay);
      return;
    }
    this.setStatus(state.errored || code === 1008 || code >= 4000 ? "error" : "closed");
    this.setHalted({ reason: this.lastReason?.text ?? null, byClient: this.lastReason?.byClient ?? false });
  }

  private teardown(): void {
    this.attempts += 1;  // an attempt still asking the host opens nothing
    if (this.startTimer) clearTimeout(this.startTimer);
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.startTimer = this.reconnectTimer = null;
    this.reconnects = MAX_RECONNECTS;
    const ws = this.socket;
    this.socket = null;
    if (ws) {
      const state = this.sockets.get(ws);
      if (state) this.stopTimers(state);
      if (ws.readyState === WebSocket.CONNECTING) ws.addEventListener("open", () => ws.close());
      else if (ws.readyState === WebSocket.OPEN) ws.close();
    }
    this.failPending(CLIENT_UNMOUNTED);
    this.leaveOpenState();
    if (this.endpoint) this.setStatus("closed");
  }

  // ---- frames -----------------------------------------------------------

  private onFrame(ws: WebSocket, state: SocketState, data: unknown): void {
    this.heardFrom(ws, state);
    if (typeof data === "string") {
      const refusal = data.length > this.maxFrameLength ? frameTooLargeText(data.length, this.maxFrameLength) : frameStructureRefusal(data);
      if (refusal !== null) {
        this.refuseFrame(data, refusal);
        return;
      }
    }
    const frame = parseIncomingFrame(data);
    if (!frame) return;
    if (frame.type === "res") {
      if (frame.id === state.handshakeId) {
        this.finishHandshake(ws, state, frame.ok, responseErrorText(frame), frame.payload);
        return;
      }
      const pending = this.pending.get(frame.id);
      if (!pending) return;
      this.pending.delete(frame.id);
      clearTimeout(pending.timer);
      if (frame.ok) pending.resolve(frame.payload);
      else pending.reject(new GatewayCallError(responseErrorText(frame), "refused"));
      return;
    }
    if (frame.event === "connect.challenge") {
      void this.answerChallenge(ws, state, frame.payload);
      return;
    }
    this.deliver(frame.event, frame.payload);
  }

  /**
   * A frame too long or too complex to read is not parsed. When its head names one of our pending
   * calls, that call fails with the reason (so its view shows it); anything else is dropped and reported.
   */
  private refuseFrame(data: string, text: string): void {
    const head = frameHead(data);
    console.error("[openclaw] frame refused:", data.length, "characters:", text, head.event ?? head.id ?? "");
    const pending = head.id !== null ? this.pending.get(head.id) : undefined;
    if (head.id !== null && pending) {
      this.pending.delete(head.id);
      clearTimeout(pending.timer);
      pending.reject(new GatewayCallError(text, "unanswered"));
      return;
    }
    this.deps.frameRefused?.({ event: head.event, length: data.length, text });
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
    this.clearStep(state);
    if (ws.readyState !== WebSocket.OPEN) return;
    const endpoint = this.endpoint;
    if (!endpoint) return;
    if (!(await this.admitGateway(ws, state, endpoint))) return;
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
    // A "connect" without an answer closes that socket, and the reconnect schedule takes over
    // as after any lost connection (so what waits in the offline queue goes once the gateway answers).
    this.startStep(ws, state, "connect");
    this.send(ws, { type: "req", id, method: "connect", params: params as unknown as Record<string, unknown> });
  }

  /**
   * Whether this socket may be given the tokens: the host must confirm, for this attempt, that the
   * listener is the gateway it started or attached for this user. Otherwise the socket is let go
   * without a word sent: a stranger on the port halts the client with the panel's own text (never the
   * stranger's), and a gateway that has ended goes to the host's start path once.
   */
  private async admitGateway(ws: WebSocket, state: SocketState, endpoint: GatewayEndpoint): Promise<boolean> {
    // The confirmation counts against the time of the sign-in step.
    this.startStep(ws, state, "connect");
    const confirmation = await this.deps.confirmGateway(endpoint);
    if (ws !== this.socket || ws.readyState !== WebSocket.OPEN || this.endpoint !== endpoint) return false;
    if (confirmation.state === "confirmed") {
      state.confirmed = true;
      return true;
    }
    // The socket is let go without a word sent, and the client halts as below.
    this.reconnects = MAX_RECONNECTS;
    this.giveUp(ws, state, this.notConfirmedText(confirmation, endpoint), NOT_CONFIRMED_REASON);
    this.reportIfGone(confirmation, endpoint);
    return false;
  }

  /** An attempt whose address the host did not confirm before any socket was opened: the client halts. */
  private notConfirmed(confirmation: GatewayConfirmation, endpoint: GatewayEndpoint): void {
    const text = this.notConfirmedText(confirmation, endpoint);
    this.reconnects = MAX_RECONNECTS;
    this.rememberReason(text, true);
    this.setStatus("error");
    this.setHalted({ reason: text, byClient: true });
    this.reportIfGone(confirmation, endpoint);
  }

  /**
   * What the panel says of an address the host did not confirm: another program's port, or a host that
   * could not tell (no reconnect to that address either way); or our gateway gone from it, which the
   * host's start path is asked (once per address and token, so the same dead gateway cannot loop) to bring back.
   */
  private notConfirmedText(confirmation: GatewayConfirmation, endpoint: GatewayEndpoint): string {
    console.error("[openclaw] gateway not confirmed:", confirmation.state, confirmation.state === "confirmed" ? "" : (confirmation.reason ?? ""));
    if (confirmation.state === "not_ours") return NOT_OURS_TEXT;
    if (confirmation.state !== "dead") return UNCONFIRMED_TEXT;
    return this.reportedGone === goneKey(endpoint) ? GATEWAY_STILL_GONE_TEXT : GATEWAY_GONE_TEXT;
  }

  private reportIfGone(confirmation: GatewayConfirmation, endpoint: GatewayEndpoint): void {
    if (confirmation.state !== "dead" || this.reportedGone === goneKey(endpoint)) return;
    this.reportedGone = goneKey(endpoint);
    this.deps.gatewayGone?.();
  }

  private finishHandshake(ws: WebSocket, state: SocketState, ok: boolean, errorText: string, payload: unknown): void {
    this.clearStep(state);
    state.handshakeId = null;
    if (!ok) {
      console.error("[openclaw] connect handshake rejected:", shortText(errorText, NOTICE_CHARS));
      this.refused(ws, state, errorText);
      return;
    }
    state.handshakeDone = true;
    this.reconnects = 0;
    this.lastReason = null;
    this.watchSilence(ws, state, payload);
    this.setStatus("open");
    this.enterOpenState();
  }

  /**
   * The gateway refused "connect": the attempt has failed, with the gateway's words as its reason, and
   * the reconnect schedule (then the halt banner) follows at once. The gateway usually closes the
   * socket itself right after its refusal, so the client closes it only on its next turn (once a close
   * sent with the refusal has been read) and only if it is still open: a gateway may keep it open.
   */
  private refused(ws: WebSocket, state: SocketState, errorText: string): void {
    if (ws !== this.socket) return;
    this.socket = null;
    this.stopTimers(state);
    state.errored = true;
    ws.onopen = ws.onmessage = ws.onerror = ws.onclose = null;
    setTimeout(() => {
      if (ws.readyState !== WebSocket.OPEN) return;
      try {
        ws.close(CONNECT_REFUSED_CODE, CONNECT_REFUSED_REASON);
      } catch (error) {
        console.error("[openclaw] closing the gateway socket failed:", error);
      }
    }, 0);
    this.failPending(`ws closed: ${CONNECT_REFUSED_CODE} ${CONNECT_REFUSED_REASON}`);
    this.rememberReason(errorText, false);
    this.setStatus("error");
    this.afterClose(state, 1008, "");
  }

  /** Why the attempt failed, as the halt banner will draw it: any source, cut to a notice's length. */
  private rememberReason(text: string, byClient: boolean): void {
    this.lastReason = { text: shortText(text, NOTICE_CHARS), byClient };
  }

  private clearStep(state: SocketState): void {
    if (state.stepTimer) clearTimeout(state.stepTimer);
    state.stepTimer = null;
  }

  private stopTimers(state: SocketState): void {
    this.clearStep(state);
    state.handshakeId = null;
    state.watch?.stop();
    state.watch = null;
  }

  // ---- liveness ---------------------------------------------------------

  /** Any frame shows that the gateway still runs: the silence watch starts over. */
  private heardFrom(_ws: WebSocket, state: SocketState): void {
    state.watch?.heard();
  }

  /** Watches the open connection: a gateway silent too long (stopped, hung) is given up. */
  private watchSilence(ws: WebSocket, state: SocketState, helloOk: unknown): void {
    state.watch?.stop();
    state.watch = new SilenceWatch(silenceRule(helloOk), {
      probe: () => {
        if (ws === this.socket) this.call(PROBE_METHOD, {}).catch(() => undefined);
      },
      silent: (reason) => {
        state.watch = null;
        console.error("[openclaw] the gateway fell silent, giving the connection up:", reason);
        this.giveUp(ws, state, reason, SILENCE_REASON);
      },
    });
    state.watch.start();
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

  /** Whether a socket works: open, with its sign-in answered. One that never got past "connect" does not. */
  hasWorkingSocket(): boolean {
    return this.socket !== null && this.isReady(this.socket);
  }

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
      entry.reject(new GatewayCallError(message, "unanswered"));
    }
  }

  private setHalted(halted: GatewayHalt | null): void {
    if (this.halted === halted) return;
    this.halted = halted && halted.reason ? { ...halted, reason: shortText(halted.reason, NOTICE_CHARS) } : halted;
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

/** Which gateway was reported gone: its address and token. */
const goneKey = (endpoint: GatewayEndpoint) => `${endpoint.ws_url}|${endpoint.token}`;

/** What the first characters of a frame too long to parse say: the reply id or the event name. */
export function frameHead(data: string): { id: string | null; event: string | null } {
  const head = data.slice(0, 512);
  const type = /"type"\s*:\s*"(res|event)"/.exec(head)?.[1];
  if (type === "res") return { id: /"id"\s*:\s*"([^"\\]{1,64})"/.exec(head)?.[1] ?? null, event: null };
  if (type === "event") return { id: null, event: /"event"\s*:\s*"([^"\\]{1,128})"/.exec(head)?.[1] ?? null };
  return { id: null, event: null };
}
