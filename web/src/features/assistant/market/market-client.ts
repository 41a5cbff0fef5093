// The assistant's client of the enterprise platform's market API: built from the
// host context, JSON in and out, failures named by method, path and status.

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
  const send = (init: RequestInit, path: string) => (settings.fetch ?? fetch)(apiBase + path, { ...init, headers });
  return {
    apiBase,
    imageBase: imageBaseOf(settings.coreBaseUrl),
    orgId: settings.orgId,
    accessToken: settings.accessToken,
    async get<T>(path: string) {
      const reply = await send({ method: "GET" }, path);
      if (!reply.ok) throw new Error(`GET ${path} → ${reply.status}`);
      return (await reply.json()) as T;
    },
    async post<T>(path: string, body?: unknown) {
      const reply = await send(body === undefined ? { method: "POST" } : { method: "POST", body: JSON.stringify(body) }, path);
      if (!reply.ok) throw new Error(`POST ${path} → ${reply.status}`);
      const text = await reply.text();
      return (text === "" ? {} : JSON.parse(text)) as T;
    },
  };
}
