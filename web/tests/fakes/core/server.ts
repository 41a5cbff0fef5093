// A fake core platform for page tests: mints tokens and answers the requests
// the front end relies on. Tests steer it through POST /__control/* and read
// what it received through GET /__control/log.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { readSessionFile, writeSessionFile, type IssuedSession } from "./session-file";

export interface FakeUser {
  company: string;
  username: string;
  password: string;
  sub: string;
  orgId: string;
  scopes: string[];
  /** How the product access check answers for this user. */
  access: "allow" | "deny" | "unauthorized" | "error";
  email?: string;
  nickname?: string;
}

export interface FakeConfig {
  users: FakeUser[];
  tokenTtlSeconds: number;
  /** When set, every refresh is answered with this status. */
  refreshStatus: number | null;
  /** Tickets and the user each one signs in; a ticket works once. */
  tickets: Record<string, string>;
  /** Fields merged into the reply of a ticket exchange, by ticket. */
  ticketReplies: Record<string, Record<string, unknown>>;
  /** Access checks wait until released through /__control/release. */
  holdAccess: boolean;
  [extra: string]: unknown;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: string;
  body: unknown;
  authorization: string | null;
  enterprise: string | null;
  origin: string | null;
  contentType: string | null;
  at: number;
}

export function defaultConfig(): FakeConfig {
  return {
    users: [
      { company: "Acme", username: "alice", password: "secret", sub: "u-alice", orgId: "ent-1", scopes: ["launcher:site:read"], access: "allow", email: "alice@acme.test" },
    ],
    tokenTtlSeconds: 3600,
    refreshStatus: null,
    tickets: {},
    ticketReplies: {},
    holdAccess: false,
  };
}

const b64url = (text: string) => Buffer.from(text).toString("base64url");

export function mintJwt(claims: Record<string, unknown>): string {
  return `${b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${b64url(JSON.stringify(claims))}.${b64url("fake-signature")}`;
}

export type RouteHandler = (
  ctx: { req: IncomingMessage; res: ServerResponse; body: unknown; url: URL; user: FakeUser | null; core: FakeCore },
) => boolean | Promise<boolean>;

export class FakeCore {
  config: FakeConfig = defaultConfig();
  log: LoggedRequest[] = [];
  private server: Server | null = null;
  private held: Array<() => void> = [];
  private counter = 0;
  /** Issued tokens: access and refresh token to user sub. */
  private accessTokens = new Map<string, FakeUser>();
  private refreshTokens = new Map<string, FakeUser>();
  /** The refresh token issued with each access token: a sign-out with that bearer revokes both. */
  private sessionOf = new Map<string, string>();
  /** Where the issued sessions are kept across starts (see keepSessionsIn), else nowhere. */
  private sessionFile: string | null = null;
  private extraRoutes: RouteHandler[] = [];
  url = "";

  /** Adds routes tried before the built-in ones; returns their removal. */
  addRoutes(handler: RouteHandler): () => void {
    this.extraRoutes.push(handler);
    return () => {
      this.extraRoutes = this.extraRoutes.filter((h) => h !== handler);
    };
  }

  async start(port = 0): Promise<string> {
    const server = createServer((req, res) => void this.handle(req, res));
    // Idle connections stay open until stop: a client that reuses one just as a keep-alive
    // time-out closes it would see its request reset (happy-dom's fetch does not retry).
    server.keepAliveTimeout = 0;
    // A taken port rejects, so a caller that asked for a particular one can pick another.
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
    this.server = server;
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
    return this.url;
  }

  async stop(): Promise<void> {
    this.releaseHeld();
    this.server?.closeIdleConnections();
    this.server?.closeAllConnections();
    await new Promise<void>((resolve) => this.server?.close(() => resolve()) ?? resolve());
  }

  reset(): void {
    this.config = defaultConfig();
    this.log = [];
    this.releaseHeld();
    this.accessTokens.clear();
    this.refreshTokens.clear();
    this.sessionOf.clear();
  }

  /**
   * Keeps the issued sessions in `file`: takes up those of an earlier core whose user is among
   * `config.users` (so call it after seeding the users), and writes the file after every sign-in,
   * refresh and sign-out.
   */
  keepSessionsIn(file: string): void {
    const kept = readSessionFile(file);
    this.counter = Math.max(this.counter, kept.counter);
    for (const session of kept.sessions) {
      const user = this.userBy(session.sub);
      if (!user) continue;
      this.accessTokens.set(session.accessToken, user);
      this.refreshTokens.set(session.refreshToken, user);
      this.sessionOf.set(session.accessToken, session.refreshToken);
    }
    this.sessionFile = file;
    this.saveSessions();
  }

  private saveSessions(): void {
    if (!this.sessionFile) return;
    const sessions: IssuedSession[] = [];
    for (const [accessToken, refreshToken] of this.sessionOf) {
      const user = this.refreshTokens.get(refreshToken);
      if (user) sessions.push({ accessToken, refreshToken, sub: user.sub });
    }
    writeSessionFile(this.sessionFile, { counter: this.counter, sessions });
  }

  releaseHeld(): void {
    for (const release of this.held.splice(0)) release();
  }

  userBy(sub: string): FakeUser | undefined {
    return this.config.users.find((u) => u.sub === sub);
  }

  issueTokens(user: FakeUser, extra: Record<string, unknown> = {}) {
    this.counter += 1;
    const exp = Math.floor(Date.now() / 1000) + this.config.tokenTtlSeconds;
    const accessToken = mintJwt({ sub: user.sub, enterprise_id: user.orgId, scope: user.scopes.join(" "), exp, n: this.counter });
    const refreshToken = `rt-${user.sub}-${this.counter}`;
    this.accessTokens.set(accessToken, user);
    this.refreshTokens.set(refreshToken, user);
    this.sessionOf.set(accessToken, refreshToken);
    this.saveSessions();
    return {
      access_token: accessToken,
      refresh_token: refreshToken,
      id_token: `id-${this.counter}`,
      expires_in: this.config.tokenTtlSeconds,
      org_id: user.orgId,
      scopes: user.scopes,
      ...extra,
    };
  }

  private cors(req: IncomingMessage, res: ServerResponse): void {
    const origin = req.headers.origin;
    if (origin) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Vary", "Origin");
    }
  }

  json(res: ServerResponse, status: number, value: unknown): true {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(value));
    return true;
  }

  private async readBody(req: IncomingMessage): Promise<{ raw: Buffer; parsed: unknown }> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const raw = Buffer.concat(chunks);
    const type = req.headers["content-type"] ?? "";
    if (type.includes("application/json")) {
      try {
        return { raw, parsed: JSON.parse(raw.toString("utf8")) };
      } catch {
        return { raw, parsed: raw.toString("utf8") };
      }
    }
    return { raw, parsed: raw.length > 0 ? `<${raw.length} bytes ${type}>` : null };
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    this.cors(req, res);
    if (req.method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, X-Enterprise-Id");
      res.writeHead(204);
      res.end();
      return;
    }
    const url = new URL(req.url ?? "/", "http://fake-core");
    const { parsed: body } = await this.readBody(req);
    if (url.pathname.startsWith("/__control/")) {
      for (const route of this.extraRoutes) {
        if (await route({ req, res, body, url, user: null, core: this })) return;
      }
      this.control(url.pathname.slice("/__control/".length), body, res);
      return;
    }
    const auth = typeof req.headers.authorization === "string" ? req.headers.authorization : null;
    this.log.push({
      method: req.method ?? "GET",
      path: url.pathname,
      query: url.search,
      body,
      authorization: auth,
      enterprise: (req.headers["x-enterprise-id"] as string | undefined) ?? null,
      origin: req.headers.origin ?? null,
      contentType: req.headers["content-type"] ?? null,
      at: Date.now(),
    });
    const bearer = auth?.startsWith("Bearer ") ? auth.slice(7) : new URLSearchParams(url.search).get("access_token");
    const user = bearer ? (this.accessTokens.get(bearer) ?? null) : null;
    try {
      for (const route of this.extraRoutes) {
        if (await route({ req, res, body, url, user, core: this })) return;
      }
      if (!(await this.route(req, res, url, body as Record<string, unknown> | null, user))) {
        this.json(res, 404, { message: `no route ${req.method} ${url.pathname}` });
      }
    } catch (error) {
      if (!res.headersSent) this.json(res, 500, { message: String(error) });
    }
  }

  private control(action: string, body: unknown, res: ServerResponse): void {
    switch (action) {
      case "reset":
        this.reset();
        break;
      case "config":
        Object.assign(this.config, body as Partial<FakeConfig>);
        break;
      case "release":
        this.releaseHeld();
        break;
      case "log":
        this.json(res, 200, this.log);
        return;
      case "clear-log":
        this.log = [];
        break;
      case "expire-token":
        // The access token stops working, as one past its expiry does: requests with it are refused.
        this.accessTokens.delete(String((body as { accessToken?: unknown } | null)?.accessToken ?? ""));
        break;
      default:
        this.json(res, 404, { message: `unknown control ${action}` });
        return;
    }
    this.json(res, 200, { ok: true });
  }

  private async route(
    req: IncomingMessage,
    res: ServerResponse,
    url: URL,
    body: Record<string, unknown> | null,
    user: FakeUser | null,
  ): Promise<boolean> {
    const method = req.method;
    const path = url.pathname;
    if (method === "POST" && path === "/api/v1/auth/headless-login") {
      const found = this.config.users.find(
        (u) => u.company === body?.companyName && u.username === body?.username && u.password === body?.password,
      );
      if (!found) return this.json(res, 401, { message: "用户名或密码错误" });
      return this.json(res, 200, this.issueTokens(found));
    }
    if (method === "POST" && path === "/api/v1/auth/refresh") {
      if (this.config.refreshStatus) return this.json(res, this.config.refreshStatus, { message: "refresh refused" });
      const owner = this.refreshTokens.get(String(body?.refreshToken ?? ""));
      if (!owner) return this.json(res, 401, { message: "invalid refresh token" });
      return this.json(res, 200, this.issueTokens(owner));
    }
    if (method === "POST" && path === "/api/v1/auth/launcher-handoff") {
      const ticket = String(body?.ticket ?? "");
      const sub = this.config.tickets[ticket];
      const owner = sub ? this.userBy(sub) : undefined;
      if (!owner) return this.json(res, 400, { message: "invalid ticket" });
      delete this.config.tickets[ticket];
      return this.json(res, 200, this.issueTokens(owner, this.config.ticketReplies[ticket]));
    }
    if (method === "POST" && path === "/api/v1/auth/logout") {
      // The session is the bearer's: its access and refresh tokens stop working.
      const bearer = req.headers.authorization?.startsWith("Bearer ") ? req.headers.authorization.slice(7) : "";
      const refresh = this.sessionOf.get(bearer);
      if (refresh) this.refreshTokens.delete(refresh);
      this.accessTokens.delete(bearer);
      this.sessionOf.delete(bearer);
      this.saveSessions();
      res.writeHead(204);
      res.end();
      return true;
    }
    const access = /^\/api\/v1\/platform\/products\/([^/]+)\/access$/.exec(path);
    if (method === "GET" && access) {
      if (this.config.holdAccess) await new Promise<void>((resolve) => this.held.push(resolve));
      if (res.destroyed) return true;
      const productId = decodeURIComponent(access[1]);
      if (!user) return this.json(res, 401, { message: "not signed in" });
      const current = this.userBy(user.sub) ?? user;
      switch (current.access) {
        case "deny":
          return this.json(res, 403, { message: "forbidden" });
        case "unauthorized":
          return this.json(res, 200, { productId, authorized: false });
        case "error":
          return this.json(res, 503, { message: "unavailable" });
        default:
          return this.json(res, 200, { productId, authorized: true });
      }
    }
    return false;
  }
}

