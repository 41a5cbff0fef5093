// A small client for the core platform's API: bearer token and enterprise
// header from providers, JSON in and out, errors that carry the status.

import { DEFAULT_CORE_API_URL, coreBaseOf } from "../../config/build-settings";
import { platformFetch } from "./platform-fetch";
import { sameOrigin } from "./same-origin";

export interface CoreApiClientOptions {
  /** Core platform origin without "/api/v1". */
  baseUrl?: string;
  tokenProvider: () => Promise<string | null> | string | null;
  orgIdProvider?: () => Promise<string | null> | string | null;
}

export class CoreApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly responseBody: unknown,
  ) {
    super(message);
    this.name = "CoreApiError";
  }
}

export type CoreRequest = <T = unknown>(path: string, init?: RequestInit) => Promise<T>;

async function ask(provider: (() => Promise<string | null> | string | null) | undefined): Promise<string | null> {
  if (!provider) return null;
  try {
    const value = await provider();
    return typeof value === "string" && value !== "" ? value : null;
  } catch {
    return null;
  }
}

export function createCoreApiClient(options: CoreApiClientOptions): { request: CoreRequest; baseUrl: string } {
  const baseUrl = (options.baseUrl ?? coreBaseOf(DEFAULT_CORE_API_URL)).replace(/\/$/, "");

  const request: CoreRequest = async <T,>(path: string, init: RequestInit = {}): Promise<T> => {
    const url = path.startsWith("http") ? path : `${baseUrl}/api/v1${path}`;
    const headers = new Headers(init.headers);
    // The session's credentials go to the core platform only.
    if (sameOrigin(url, baseUrl)) {
      const token = await ask(options.tokenProvider);
      if (token) headers.set("Authorization", `Bearer ${token}`);
      const orgId = await ask(options.orgIdProvider);
      if (orgId) headers.set("X-Enterprise-Id", orgId);
    }
    if (init.body != null && !(init.body instanceof FormData) && !headers.has("Content-Type")) {
      headers.set("Content-Type", "application/json");
    }
    const response = await platformFetch(url, { ...init, headers, credentials: "include" });
    if (!response.ok) {
      let text = "";
      try {
        text = await response.text();
      } catch {
        text = "";
      }
      let parsed: unknown;
      try {
        parsed = text ? JSON.parse(text) : undefined;
      } catch {
        parsed = undefined;
      }
      throw new CoreApiError(`API ${response.status} ${path}: ${text || response.statusText}`, response.status, parsed);
    }
    if (response.status === 204) return undefined as T;
    return (await response.json()) as T;
  };
  return { request, baseUrl };
}
