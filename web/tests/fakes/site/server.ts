// A fake site service on 127.0.0.1 for unit, page and end-to-end tests. It
// keeps its state in memory (fresh after every reset), logs each request, answers
// CORS preflights, and can fail, delay or hold chosen requests. Routes come from
// the feature files listed in features.ts. Only node: modules are used, so a
// plain Node script can start it too (see README.md).

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { matchPath, matches, type Params, type PathPattern } from "./router";
import type { FakeSiteState, Json } from "./state";

export interface LoggedSiteRequest {
  method: string;
  path: string;
  /** The raw query with its "?", or "". */
  query: string;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** Parsed JSON, the parts of a multipart body, other text as it came, or null when empty. */
  body: unknown;
}

export interface MultipartPart {
  name: string;
  filename: string | null;
  contentType: string | null;
  size: number;
  /** The part's bytes as UTF-8 text. */
  text: string;
}

export interface SiteRequest {
  method: string;
  path: string;
  params: Params;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: unknown;
  /** The X-Site-Id header, or null when absent. */
  siteId: string | null;
  state: FakeSiteState;
  service: FakeSiteService;
}

/** A reply other than "200 with this JSON object". */
export class Reply {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly options: { raw?: string | Buffer; contentType?: string; statusText?: string; headers?: Record<string, string> } = {},
  ) {}
}

export const reply = (status: number, body: unknown = {}) => new Reply(status, body);
export const notFound = (message: string) => new Reply(404, { error: message });
export const badRequest = (message: string) => new Reply(400, { error: message });

export type Handler = (req: SiteRequest) => Json | Reply | Promise<Json | Reply>;

export interface RouteTable {
  get(path: string, handler: Handler): void;
  post(path: string, handler: Handler): void;
  put(path: string, handler: Handler): void;
  patch(path: string, handler: Handler): void;
  delete(path: string, handler: Handler): void;
  /** A GET route answered without a token, as images that a page loads with <img> or canvas are. */
  file(path: string, handler: Handler): void;
}

/** One feature's part of the fake: its state slice, its routes and, optionally, control actions. */
export interface SiteFeature {
  name: string;
  seed(): Partial<FakeSiteState>;
  routes(table: RouteTable): void;
  /** Extra actions under POST /__control/<name>; the reply is their result as JSON. */
  controls?: Record<string, (service: FakeSiteService, body: Json) => unknown>;
}

export interface FailSpec extends PathPattern {
  status: number;
  /** JSON body of the failure (default: none with `raw`, else {}). */
  body?: unknown;
  /** A body sent as it is instead of JSON. */
  raw?: string;
  contentType?: string;
  statusText?: string;
  /** Further headers of the reply (a redirect's Location, say). */
  headers?: Record<string, string>;
  /** How many matching requests fail; every one when absent. */
  times?: number;
}

interface Route {
  method: string;
  path: string;
  handler: Handler;
  open?: boolean;
}

interface Hold {
  id: number;
  pattern: PathPattern;
  waiting: Array<() => void>;
  reached: Promise<void>;
  markReached: () => void;
}

export interface HeldRequests {
  id: number;
  /** Resolves once a matching request is being held. */
  reached: Promise<void>;
  /** Lets every held request (and later ones) through. */
  release(): void;
}

const ALLOWED_HEADERS = "Authorization, Content-Type, X-Site-Id";
const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE";

function lowerHeaders(req: IncomingMessage): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(req.headers)) {
    if (value !== undefined) out[key.toLowerCase()] = Array.isArray(value) ? value.join(", ") : value;
  }
  return out;
}

/** The parts of a multipart/form-data body. */
export function parseMultipart(raw: Buffer, contentType: string): MultipartPart[] {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundary) return [];
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts: MultipartPart[] = [];
  let start = raw.indexOf(marker);
  while (start !== -1) {
    const next = raw.indexOf(marker, start + marker.length);
    if (next === -1) break;
    const chunk = raw.subarray(start + marker.length + 2, next - 2); // skip CRLF after the marker and before the next
    const split = chunk.indexOf("\r\n\r\n");
    if (split !== -1) {
      const head = chunk.subarray(0, split).toString("utf8");
      const data = chunk.subarray(split + 4);
      const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? "";
      parts.push({
        name: /\bname="([^"]*)"/i.exec(disposition)?.[1] ?? "",
        filename: /\bfilename="([^"]*)"/i.exec(disposition)?.[1] ?? null,
        contentType: /content-type:\s*([^\r\n]+)/i.exec(head)?.[1]?.trim() ?? null,
        size: data.length,
        text: data.toString("utf8"),
      });
    }
    start = next;
  }
  return parts;
}

function parseBody(raw: Buffer, contentType: string): unknown {
  if (raw.length === 0) return null;
  if (/multipart\/form-data/i.test(contentType)) return { parts: parseMultipart(raw, contentType) };
  const text = raw.toString("utf8");
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export class FakeSiteService {
  url = "";
  state = {} as FakeSiteState;
  log: LoggedSiteRequest[] = [];
  /** Paths of the CORS preflights received, with the headers they asked for. */
  preflights: Array<{ path: string; method: string; headers: string }> = [];
  private routes: Route[] = [];
  private failures: FailSpec[] = [];
  private delays: Array<PathPattern & { ms: number }> = [];
  private holds: Hold[] = [];
  private holdCounter = 0;
  private counters = new Map<string, number>();
  private controls = new Map<string, (service: FakeSiteService, body: Json) => unknown>();
  private server: Server | null = null;
  private ended: (headers: Record<string, string>) => boolean = () => false;

  constructor(private readonly features: SiteFeature[]) {
    const add = (method: string, open = false) => (path: string, handler: Handler) => this.routes.push({ method, path, handler, open });
    const table: RouteTable = {
      get: add("GET"),
      post: add("POST"),
      put: add("PUT"),
      patch: add("PATCH"),
      delete: add("DELETE"),
      file: add("GET", true),
    };
    for (const feature of features) {
      feature.routes(table);
      for (const [name, action] of Object.entries(feature.controls ?? {})) this.controls.set(name, action);
    }
    this.reset();
  }

  async start(port = 0, host = "127.0.0.1"): Promise<string> {
    this.server = createServer((req, res) => void this.handle(req, res));
    // Idle connections stay open until stop: a client that reuses one just as a keep-alive
    // time-out closes it would see its request reset (happy-dom's fetch does not retry).
    this.server.keepAliveTimeout = 0;
    await new Promise<void>((resolve, reject) => {
      this.server!.once("error", reject);
      this.server!.listen(port, host, resolve);
    });
    this.url = `http://${host}:${(this.server.address() as AddressInfo).port}`;
    return this.url;
  }

  async stop(): Promise<void> {
    this.releaseAll();
    const server = this.server;
    this.server = null;
    if (!server) return;
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  /** Back to the starting state: seeds of every feature, empty log, no injections, counters from 1. */
  reset(): void {
    this.releaseAll();
    this.state = {} as FakeSiteState;
    for (const feature of this.features) Object.assign(this.state, feature.seed());
    this.log = [];
    this.preflights = [];
    this.failures = [];
    this.delays = [];
    this.counters.clear();
  }

  /** Replaces top-level slices of the state. */
  seed(partial: Partial<FakeSiteState>): void {
    Object.assign(this.state, partial);
  }

  /** The next number of a named sequence: 1, 2, 3… from each reset. */
  nextNumber(sequence: string): number {
    const next = (this.counters.get(sequence) ?? 0) + 1;
    this.counters.set(sequence, next);
    return next;
  }

  /** Logged requests, optionally only those matching a pattern. */
  requests(pattern?: PathPattern): LoggedSiteRequest[] {
    return pattern ? this.log.filter((r) => matches(pattern, r.method, r.path, r.query)) : this.log;
  }

  /**
   * Which requests belong to a test that has ended (see tests/unit/support/fake-site.ts): they are
   * answered 503 without being logged, meeting an injection or reaching the state. A request sent
   * just before a test ended can arrive after the next test's reset.
   */
  refuseWhen(ended: (headers: Record<string, string>) => boolean): void {
    this.ended = ended;
  }

  /** Answers matching requests with the given reply (of any status) instead of their route. */
  fail(spec: FailSpec): void {
    this.failures.push({ ...spec });
  }

  /** The same as `fail`, for a success reply. */
  answer(spec: FailSpec): void {
    this.fail(spec);
  }

  delay(pattern: PathPattern, ms: number): void {
    this.delays.push({ ...pattern, ms });
  }

  /** Holds every matching request until released. */
  hold(pattern: PathPattern): HeldRequests {
    let markReached = () => {};
    const reached = new Promise<void>((resolve) => (markReached = resolve));
    const entry: Hold = { id: (this.holdCounter += 1), pattern, waiting: [], reached, markReached };
    this.holds.push(entry);
    return { id: entry.id, reached, release: () => this.release(entry.id) };
  }

  release(id: number): void {
    const entry = this.holds.find((h) => h.id === id);
    if (!entry) return;
    this.holds = this.holds.filter((h) => h !== entry);
    for (const go of entry.waiting.splice(0)) go();
  }

  heldReached(id: number): Promise<void> | null {
    return this.holds.find((h) => h.id === id)?.reached ?? null;
  }

  clearInjections(): void {
    this.releaseAll();
    this.failures = [];
    this.delays = [];
  }

  /** Runs a control action of a feature, as POST /__control/<name> does. */
  control(name: string, body: Json = {}): unknown {
    const action = this.controls.get(name);
    if (!action) throw new Error(`unknown control ${name}`);
    return action(this, body);
  }

  private releaseAll(): void {
    for (const entry of this.holds.splice(0)) for (const go of entry.waiting.splice(0)) go();
  }

  private cors(req: IncomingMessage, res: ServerResponse): void {
    res.setHeader("Access-Control-Allow-Origin", req.headers.origin ?? "*");
    res.setHeader("Vary", "Origin");
  }

  private send(res: ServerResponse, status: number, body: unknown, options: Reply["options"] = {}): void {
    if (options.statusText !== undefined) res.statusMessage = options.statusText;
    for (const [name, value] of Object.entries(options.headers ?? {})) res.setHeader(name, value);
    if (options.raw !== undefined) {
      res.writeHead(status, options.contentType ? { "Content-Type": options.contentType } : {});
      res.end(options.raw);
      return;
    }
    if (status === 204) {
      res.writeHead(204);
      res.end();
      return;
    }
    res.writeHead(status, { "Content-Type": options.contentType ?? "application/json" });
    res.end(JSON.stringify(body ?? {}));
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    this.cors(req, res);
    const url = new URL(req.url ?? "/", "http://fake-site");
    const method = (req.method ?? "GET").toUpperCase();
    if (method === "OPTIONS") {
      this.preflights.push({
        path: url.pathname,
        method: String(req.headers["access-control-request-method"] ?? ""),
        headers: String(req.headers["access-control-request-headers"] ?? ""),
      });
      res.setHeader("Access-Control-Allow-Methods", ALLOWED_METHODS);
      res.setHeader("Access-Control-Allow-Headers", ALLOWED_HEADERS);
      res.setHeader("Access-Control-Max-Age", "0");
      res.writeHead(204);
      res.end();
      return;
    }
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const headers = lowerHeaders(req);
    const body = parseBody(Buffer.concat(chunks), headers["content-type"] ?? "");
    try {
      if (url.pathname.startsWith("/__control/")) {
        await this.handleControl(method, url, body, res);
        return;
      }
      if (this.ended(headers)) {
        this.send(res, 503, { error: "request of a test that has ended" });
        return;
      }
      this.log.push({ method, path: url.pathname, query: url.search, headers, body });
      await this.injected(method, url.pathname, url.search);
      const failure = this.takeFailure(method, url.pathname, url.search);
      if (failure) {
        const raw = failure.raw;
        this.send(res, failure.status, failure.body ?? {}, {
          raw,
          contentType: failure.contentType ?? (raw === undefined ? undefined : "text/html"),
          statusText: failure.statusText,
          headers: failure.headers,
        });
        return;
      }
      const open = this.routes.some((r) => r.open && r.method === method && matchPath(r.path, url.pathname));
      if (!open && !/^Bearer \S+/.test(headers.authorization ?? "")) {
        this.send(res, 401, { error: "unauthorized" });
        return;
      }
      const answer = await this.route(method, url, headers, body);
      if (answer instanceof Reply) this.send(res, answer.status, answer.body, answer.options);
      else this.send(res, 200, answer);
    } catch (error) {
      if (!res.headersSent) this.send(res, 500, { error: String(error) });
    }
  }

  private async injected(method: string, path: string, query: string): Promise<void> {
    for (const delay of this.delays) {
      if (matches(delay, method, path, query)) await new Promise((resolve) => setTimeout(resolve, delay.ms));
    }
    for (const entry of [...this.holds]) {
      if (!matches(entry.pattern, method, path, query)) continue;
      await new Promise<void>((resolve) => {
        entry.waiting.push(resolve);
        entry.markReached();
      });
    }
  }

  private takeFailure(method: string, path: string, query: string): FailSpec | null {
    const found = this.failures.find((f) => matches(f, method, path, query));
    if (!found) return null;
    if (found.times !== undefined) {
      found.times -= 1;
      if (found.times <= 0) this.failures = this.failures.filter((f) => f !== found);
    }
    return found;
  }

  private async route(method: string, url: URL, headers: Record<string, string>, body: unknown): Promise<Json | Reply> {
    for (const route of this.routes) {
      if (route.method !== method) continue;
      const params = matchPath(route.path, url.pathname);
      if (!params) continue;
      return route.handler({
        method,
        path: url.pathname,
        params,
        query: url.searchParams,
        headers,
        body,
        siteId: headers["x-site-id"] ?? null,
        state: this.state,
        service: this,
      });
    }
    return notFound(`no route ${method} ${url.pathname}`);
  }

  private async handleControl(method: string, url: URL, body: unknown, res: ServerResponse): Promise<void> {
    const [action, arg] = url.pathname.slice("/__control/".length).split("/");
    const input = (body && typeof body === "object" ? body : {}) as Json;
    const done = (value: unknown = { ok: true }) => this.send(res, 200, value);
    switch (action) {
      case "reset":
        this.reset();
        return done();
      case "log":
        return done(this.log);
      case "clear-log":
        this.log = [];
        this.preflights = [];
        return done();
      case "preflights":
        return done(this.preflights);
      case "state":
        if (method === "POST") this.seed(input as Partial<FakeSiteState>);
        return done(this.state);
      case "fail":
        this.fail(input as unknown as FailSpec);
        return done();
      case "delay":
        this.delay(input as unknown as PathPattern, Number(input.ms ?? 0));
        return done();
      case "hold":
        return done({ id: this.hold(input as unknown as PathPattern).id });
      case "held": {
        await this.heldReached(Number(arg));
        return done();
      }
      case "release":
        this.release(Number(arg));
        return done();
      case "clear-injections":
        this.clearInjections();
        return done();
      default:
        if (this.controls.has(action)) return done(this.control(action, input) ?? { ok: true });
        this.send(res, 404, { error: `unknown control ${action}` });
    }
  }
}
