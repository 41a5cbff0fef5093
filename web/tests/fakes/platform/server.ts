// A fake enterprise platform for the assistant's market and provider list on
// 127.0.0.1: answers /api/v1/market/openclaw/… and /api/v1/platform/openclaw/llm-providers
// from `catalogue`, records every request (method, path with query, headers, body),
// and can be told to fail a path, answer it with an empty body, or hold it back.
// Cross-origin: any origin, the preflight answered.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { defaultCatalogue, type FakeCatalogue } from "./catalogue";

export interface PlatformRequest {
  method: string;
  /** Path below the API base, with its query, as received (e.g. "/market/openclaw/agents"). */
  path: string;
  headers: Record<string, string | undefined>;
  body: unknown;
}

export interface PlatformOverride {
  status?: number;
  /** Reply with no body at all. */
  empty?: boolean;
  body?: unknown;
}

const API = "/api/v1";
const SVG_COLOURS = ["#4f46e5", "#0ea5e9", "#16a34a", "#f59e0b", "#db2777"];

export class FakePlatform {
  catalogue: FakeCatalogue = defaultCatalogue();
  requests: PlatformRequest[] = [];
  /** Replies by "METHOD path" (path without query) that replace the route's own. */
  overrides = new Map<string, PlatformOverride>();
  url = "";
  private server: Server | null = null;
  private waiters: Array<() => void> = [];
  private held = new Map<string, Array<() => void>>();
  private holding = new Set<string>();

  async start(port = 0): Promise<string> {
    const server = createServer((req, res) => void this.handle(req, res));
    // Idle connections stay open until stop: a client that reuses one just as a keep-alive
    // time-out closes it would see its request reset (happy-dom's fetch does not retry).
    server.keepAliveTimeout = 0;
    await new Promise<void>((resolve) => server.listen(port, "127.0.0.1", resolve));
    this.server = server;
    this.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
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

  reset(): void {
    this.releaseAll();
    this.catalogue = defaultCatalogue();
    this.requests = [];
    this.overrides.clear();
  }

  /** Answer "METHOD path" (no query) with a status, an empty body or a body of its own. */
  answer(method: string, path: string, override: PlatformOverride): void {
    this.overrides.set(`${method} ${path}`, override);
  }

  /** Keep the replies of "METHOD path" back until `release`. */
  hold(method: string, path: string): void {
    this.holding.add(`${method} ${path}`);
  }

  release(method: string, path: string): void {
    const key = `${method} ${path}`;
    this.holding.delete(key);
    for (const go of this.held.get(key) ?? []) go();
    this.held.delete(key);
  }

  private releaseAll() {
    for (const key of [...this.held.keys()]) {
      const [method, ...rest] = key.split(" ");
      this.release(method!, rest.join(" "));
    }
    this.holding.clear();
  }

  /** The requests whose path (without query) is `path`, optionally of one method. */
  requestsTo(path: string, method?: string): PlatformRequest[] {
    return this.requests.filter((r) => r.path.split("?")[0] === path && (!method || r.method === method));
  }

  /** Resolves once `count` requests match (immediately when they already do). */
  async waitForRequests(match: (r: PlatformRequest) => boolean, count = 1): Promise<PlatformRequest[]> {
    for (;;) {
      const found = this.requests.filter(match);
      if (found.length >= count) return found;
      await new Promise<void>((resolve) => this.waiters.push(resolve));
    }
  }

  private async handle(req: IncomingMessage, res: ServerResponse) {
    res.setHeader("Access-Control-Allow-Origin", "*");
    if (req.method === "OPTIONS") {
      res.writeHead(204, {
        "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
        "Access-Control-Allow-Headers": "Authorization, Content-Type, X-Enterprise-Id",
        "Access-Control-Max-Age": "600",
      });
      res.end();
      return;
    }
    const url = new URL(req.url ?? "/", "http://platform.test");
    if (url.pathname.startsWith("/files/")) return this.image(res, url.pathname);
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const text = Buffer.concat(chunks).toString("utf8");
    let body: unknown = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = text;
    }
    if (!url.pathname.startsWith(`${API}/`)) return this.send(res, 404, { message: "not found" });
    const path = url.pathname.slice(API.length);
    const request: PlatformRequest = {
      method: req.method ?? "GET",
      path: path + (req.url?.includes("?") ? `?${req.url.split("?").slice(1).join("?")}` : ""),
      headers: {
        authorization: req.headers.authorization,
        "x-enterprise-id": req.headers["x-enterprise-id"] as string | undefined,
        "content-type": req.headers["content-type"],
      },
      body,
    };
    this.requests.push(request);
    this.waiters.splice(0).forEach((wake) => wake());

    const key = `${request.method} ${path}`;
    if (this.holding.has(key)) {
      await new Promise<void>((resolve) => {
        const list = this.held.get(key) ?? [];
        list.push(resolve);
        this.held.set(key, list);
      });
    }
    const override = this.overrides.get(key);
    if (override) {
      if (override.empty) return this.send(res, override.status ?? 200, undefined);
      return this.send(res, override.status ?? 200, override.body ?? { message: `status ${override.status}` });
    }
    const reply = this.route(request.method, path, url.searchParams, body);
    if (reply === null) return this.send(res, 404, { message: `no route ${request.method} ${path}` });
    this.send(res, 200, reply);
  }

  /** The reply to a request below the API base (null: no such route); the demo's stand-in core answers market paths with it. */
  route(method: string, rawPath: string, query: URLSearchParams, body: unknown): unknown {
    const c = this.catalogue;
    const parts = rawPath.split("/").map((p) => decodeURIComponent(p));
    const store = "/market/openclaw/store";
    if (method === "GET" && rawPath === `${store}/skills/categories`) return c.skillCategories;
    if (method === "GET" && rawPath === `${store}/skills`) {
      const category = query.get("category");
      const q = query.get("q");
      const items = c.skills.filter(
        (s) => (!category || s.category === category) && (!q || String(s.title).includes(q) || String(s.briefIntro).includes(q)),
      );
      return { items: items.slice(0, Number(query.get("pageSize") ?? 48)) };
    }
    // /market/openclaw/store/skills/<slug>[/install|/uninstall]
    if (rawPath.startsWith(`${store}/skills/`) && parts.length >= 6) {
      const slug = parts[5]!;
      const skill = c.skills.find((s) => s.slug === slug);
      if (!skill) return null;
      if (method === "GET" && parts.length === 6) return { ...skill, ...c.skillDetails[slug] };
      if (method === "POST" && parts[6] === "install") {
        if (c.pendingSkills.includes(slug)) return { status: "pending" };
        skill.granted = true;
        return { status: "installed" };
      }
      if (method === "POST" && parts[6] === "uninstall") {
        skill.granted = false;
        return { ok: true };
      }
    }
    if (method === "GET" && rawPath === "/market/openclaw/agents") return c.employees;
    if (method === "POST" && rawPath === "/market/openclaw/agents/install") {
      const listingId = (body as { listingId?: string } | null)?.listingId;
      const employee = c.employees.find((e) => e.id === listingId);
      if (!employee) return null;
      employee.installed = true;
      return { agentId: `agent-${listingId}` };
    }
    if (method === "GET" && rawPath === `${store}/connectors`) {
      const category = query.get("category");
      const q = query.get("q");
      const items = c.connectors
        .filter((k) => (!category || (k.categories as string[]).includes(category)) && (!q || String(k.name).includes(q) || String(k.description).includes(q)))
        .map(({ capabilityDetail: _cap, examplePrompts: _ex, skillSlug: _slug, ...listing }) => listing);
      return { items };
    }
    if (rawPath.startsWith(`${store}/connectors/`) && parts.length >= 6) {
      const connector = c.connectors.find((k) => k.platformId === parts[5]);
      if (!connector) return null;
      if (method === "GET" && parts.length === 6) return connector;
      if (method === "POST" && parts[6] === "connect") return connector.skillSlug ? { skillSlug: connector.skillSlug } : {};
    }
    if (method === "GET" && rawPath === `${store}/cron-templates`) return { items: c.cronTemplates };
    if (method === "POST" && rawPath.startsWith(`${store}/cron-templates/`) && parts[6] === "install") {
      return c.cronTemplates.some((t) => t.id === parts[5]) ? { ok: true } : null;
    }
    if (method === "GET" && rawPath === "/platform/openclaw/llm-providers") return { providers: c.llmProviders };
    return null;
  }

  private send(res: ServerResponse, status: number, body: unknown) {
    if (body === undefined) {
      res.writeHead(status);
      res.end();
      return;
    }
    res.writeHead(status, { "Content-Type": "application/json; charset=utf-8" });
    res.end(JSON.stringify(body));
  }

  /** A small coloured square with the file's first letter, for cover and icon paths. */
  image(res: ServerResponse, path: string) {
    const name = path.split("/").pop() ?? "x";
    const colour = SVG_COLOURS[[...name].reduce((sum, ch) => sum + ch.charCodeAt(0), 0) % SVG_COLOURS.length];
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" rx="12" fill="${colour}"/><text x="32" y="42" font-size="28" font-family="sans-serif" fill="#fff" text-anchor="middle">${name[0]!.toUpperCase()}</text></svg>`;
    res.writeHead(200, { "Content-Type": "image/svg+xml" });
    res.end(svg);
  }
}

export async function startFakePlatform(port = 0): Promise<FakePlatform> {
  const platform = new FakePlatform();
  await platform.start(port);
  return platform;
}
