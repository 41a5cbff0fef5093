// The assistant's client of the enterprise platform's market API: built from the
// host context, JSON in and out. A failure's message is in the interface's words: the
// platform's own message when it gave one, else what the status means to the user; the
// method, path and status stay on the error for whoever handles it, never in the line.

import { platformFetch, PLATFORM_UNREACHABLE } from "../../../lib/api/platform-fetch";
import { serviceMessage } from "../../../lib/errors/service-message";

export const MARKET_NOT_ALLOWED = "没有权限，请重新登录后重试";
export const MARKET_NOT_FOUND = "平台上没有找到该项目";
export const MARKET_UNAVAILABLE = "平台暂时不可用，请稍后重试";
export const MARKET_REFUSED = "平台拒绝了该请求";
export const MARKET_UNREADABLE = "平台的答复无法识别";

/** A failed market request; `message` is the line to show. */
export class MarketRequestError extends Error {
  constructor(
    message: string,
    readonly method: string,
    readonly path: string,
    /** The reply's status; absent when no reply came or it could not be read. */
    readonly status?: number,
  ) {
    super(message);
    this.name = "MarketRequestError";
  }
}

/** What a failed status means to the user. */
export function marketStatusText(status: number): string {
  if (status === 401 || status === 403) return MARKET_NOT_ALLOWED;
  if (status === 404) return MARKET_NOT_FOUND;
  if (status >= 500) return MARKET_UNAVAILABLE;
  return MARKET_REFUSED;
}

/** The failure line of a reply: the platform's `message` (or `error`) when it is a message, else the status's meaning. */
export function marketFailureText(status: number, bodyText: string): string {
  let body: unknown = null;
  try {
    body = JSON.parse(bodyText);
  } catch {
    body = null;
  }
  if (body !== null && typeof body === "object" && !Array.isArray(body)) {
    const { message, error } = body as { message?: unknown; error?: unknown };
    const own = serviceMessage(message) || serviceMessage(error);
    if (own !== "") return own;
  }
  return marketStatusText(status);
}

export interface MarketClientSettings {
  coreBaseUrl: string;
  accessToken: string | null;
  orgId: string | null;
  /** Test seam; the page's own fetch by default. */
  fetch?: typeof fetch;
}

export interface MarketClient {
  /** The API base every path is appended to (ends in "/api/v1"). */
  apiBase: string;
  /** The base that relative catalogue image paths are appended to. */
  imageBase: string;
  orgId: string | null;
  accessToken: string | null;
  get<T = unknown>(path: string): Promise<T>;
  post<T = unknown>(path: string, body?: unknown): Promise<T>;
}

/** The core base with one trailing "/" dropped and "/api/v1" appended unless it already ends so. */
export function apiBaseOf(coreBaseUrl: string): string {
  const base = coreBaseUrl.endsWith("/") ? coreBaseUrl.slice(0, -1) : coreBaseUrl;
  return base.endsWith("/api/v1") ? base : `${base}/api/v1`;
}

/** The core base without a trailing "/api/v1" or "/api/v1/". */
export function imageBaseOf(coreBaseUrl: string): string {
  return coreBaseUrl.replace(/\/api\/v1\/?$/, "");
}

const ABSOLUTE_URL = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;

/** A catalogue image: absolute addresses as they are, relative paths under the image base, none for empty. */
export function imageUrlOf(imageBase: string, path: unknown): string | null {
  if (typeof path !== "string" || path.trim() === "") return null;
  if (ABSOLUTE_URL.test(path)) return path;
  return path.startsWith("/") ? `${imageBase}${path}` : `${imageBase}/${path}`;
}

/** Request headers: the token and the enterprise only when there are some. */
export function marketHeaders(accessToken: string | null, orgId: string | null): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
  if (orgId) headers["X-Enterprise-Id"] = orgId;
  return headers;
}

export function createMarketClient(settings: MarketClientSettings): MarketClient {
  const apiBase = apiBaseOf(settings.coreBaseUrl);
  const headers = marketHeaders(settings.accessToken, settings.orgId);
  const send = async (init: RequestInit & { method: string }, path: string): Promise<unknown> => {
    let reply: Response;
    try {
      reply = settings.fetch ? await settings.fetch(apiBase + path, { ...init, headers }) : await platformFetch(apiBase + path, { ...init, headers });
    } catch {
      throw new MarketRequestError(PLATFORM_UNREACHABLE, init.method, path);
    }
    const text = await reply.text().catch(() => null);
    if (!reply.ok) throw new MarketRequestError(marketFailureText(reply.status, text ?? ""), init.method, path, reply.status);
    if (text === null) throw new MarketRequestError(MARKET_UNREADABLE, init.method, path, reply.status);
    if (text.trim() === "") return {};
    try {
      return JSON.parse(text);
    } catch {
      throw new MarketRequestError(MARKET_UNREADABLE, init.method, path, reply.status);
    }
  };
  return {
    apiBase,
    imageBase: imageBaseOf(settings.coreBaseUrl),
    orgId: settings.orgId,
    accessToken: settings.accessToken,
    async get<T>(path: string) {
      return (await send({ method: "GET" }, path)) as T;
    },
    async post<T>(path: string, body?: unknown) {
      return (await send(body === undefined ? { method: "POST" } : { method: "POST", body: JSON.stringify(body) }, path)) as T;
    },
  };
}
