// Types of the fake gateway (server.mjs) for the TypeScript tests.

export declare class GatewayError extends Error {
  code: string;
  constructor(message: string, code?: string);
}

export interface GatewayRequestRecord {
  connection: number;
  id: string;
  method: string;
  params: Record<string, any>;
}

export interface HandlerContext {
  gateway: FakeGateway;
  connection: number;
}

export type MethodHandler = (params: Record<string, any>, context: HandlerContext) => unknown;

export interface Misbehaviour {
  secondChallenge: boolean;
  challengePayload: ((challenge: { nonce: string; ts: number }) => unknown) | null;
  refuseHandshake: string | null;
  refusalCloseCode: number | null;
  refusalCloseReason: string | null;
  keepRefusedOpen: boolean;
  silentHandshake: boolean;
  closeOnOpen: { code: number; reason?: string } | null;
  silentOpen: boolean;
  dropConnect: { code: number; reason?: string } | "terminate" | null;
}

/** Scenario data of the default handlers; handler files may add their own fields. */
export interface FakeGatewayState {
  agents: Array<Record<string, any>>;
  defaultAgentId: string;
  models: Array<Record<string, any>>;
  skills: Array<Record<string, any>>;
  skillCatalogue: Array<{ id: string; name: string }>;
  sessions: Array<Record<string, any>>;
  checkpoints: Record<string, Array<Record<string, any>>>;
  branches: number;
  histories: Record<string, Array<Record<string, any>>>;
  messageEdits: Record<string, Array<{ messageId: string; content: string }>>;
  feedback: Array<Record<string, any>>;
  autoReply: "demo" | null;
  [field: string]: any;
}

export interface FakeGateway {
  token: string;
  version: string;
  port: number;
  url: string;
  httpUrl: string;
  state: FakeGatewayState;
  misbehave: Misbehaviour;
  requests: GatewayRequestRecord[];
  handshakes: Array<{ connection: number; params: Record<string, any> }>;
  refusals: string[];
  closes: Array<{ connection: number; code: number; reason: string }>;
  attempts: number;
  handle(method: string, handler: MethodHandler): void;
  handlerOf(method: string): MethodHandler | undefined;
  push(event: string, payload?: unknown): void;
  sendRaw(data: string | Buffer): void;
  hold(method: string): void;
  release(method: string, index?: number): void;
  waitForHeld(method: string, count?: number): Promise<true>;
  waitForRequest(method: string, count?: number): Promise<GatewayRequestRecord>;
  waitForHandshakes(count?: number): Promise<{ connection: number; params: Record<string, any> }>;
  waitForAttempts(count: number): Promise<true>;
  waitForCloses(count?: number): Promise<{ connection: number; code: number; reason: string }>;
  waitForRefusals(count?: number): Promise<string>;
  waitForIdle(): Promise<true>;
  openConnections(): number;
  closeAll(code?: number, reason?: string): void;
  suspend(): void;
  resume(): void;
  freeze(): void;
  thaw(): void;
  isFrozen(): boolean;
  waitForWaitingRequests(method: string, count?: number): Promise<true>;
  /** The announced tick interval; 0 when the gateway announces none and never ticks. */
  tickIntervalMs: number;
  /** How late GET /_health is answered (settable while the gateway runs). */
  healthDelayMs: number;
  /** GET /_health requests received. */
  healthRequests: number;
  reset(): void;
  stop(): Promise<void>;
}

export interface FakeGatewayOptions {
  token?: string;
  port?: number;
  version?: string;
  log?: boolean;
  /** 0: announce no interval and never tick. */
  tickIntervalMs?: number;
  healthDelayMs?: number;
}

export declare function startFakeGateway(options?: FakeGatewayOptions): Promise<FakeGateway>;
