// The two request functions of the site service client: every call carries the
// user's token and, while a site is entered, its id in X-Site-Id. Failures carry
// the service's own message (none when the reply has none, or only a status phrase, a
// page or a dump, so the view says it in its own words); a request that never reached
// the service fails with our own words (SITE_SERVICE_UNREACHABLE) instead of the web
// view's English, and a reply that is not JSON carries no message, never the parser's.

import { siteWebUrl } from "../../../config/build-settings";
import { currentAccess } from "../../../lib/access/access-state";
import { platformFetch } from "../../../lib/api/platform-fetch";
import { useActiveSiteStore } from "../stores/active-site-store";
import { failureMessage } from "./failure-message";
import { type JsonObject } from "./site-records";

export { failureMessage };

export const NOT_AUTHENTICATED = "请先登录";
export const SITE_SERVICE_UNREACHABLE = "无法连接站点服务，请检查网络后重试";

/** A failed request: its message is the service's own words, empty when the reply had none. */
export class SiteServiceError extends Error {
  constructor(
    message: string,
    /** The reply's status; absent for uploads. */
    readonly status?: number,
  ) {
    super(message);
    this.name = "SiteServiceError";
  }
}


/**
 * The JSON body of a successful reply; a 204 or an empty body is the empty object. A body that is
 * not JSON (a proxy's page answered with 200) fails without a message, so the view says it in its
 * own words, never the parser's English quoting the page.
 */
async function successBody(response: Response): Promise<JsonObject> {
  if (response.status === 204) return {};
  const text = await response.text();
  if (text.trim() === "") return {};
  try {
    return JSON.parse(text) as JsonObject;
  } catch {
    throw new SiteServiceError("", response.status);
  }
}

async function failure(response: Response, withStatus: boolean): Promise<SiteServiceError> {
  let text = "";
  try {
    text = await response.text();
  } catch {
    text = "";
  }
  const message = failureMessage(text);
  return new SiteServiceError(message, withStatus ? response.status : undefined);
}

function requestContext(): { token: string; siteId: string | null } {
  const token = currentAccess().token;
  if (!token) throw new SiteServiceError(NOT_AUTHENTICATED);
  return { token, siteId: useActiveSiteStore.getState().siteId };
}

function headersOf(init: HeadersInit | undefined): Record<string, string> {
  const own: Record<string, string> = {};
  new Headers(init).forEach((value, key) => {
    own[key] = value;
  });
  return own;
}

/** A JSON request to the site service; resolves with the reply's JSON object. */
export async function siteFetch<T extends JsonObject = JsonObject>(path: string, init: RequestInit = {}): Promise<T> {
  const { token, siteId } = requestContext();
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    Authorization: `Bearer ${token}`,
  };
  if (siteId) headers["X-Site-Id"] = siteId;
  // The caller's own headers override ours (Headers keys are lower case, ours are not).
  for (const [key, value] of Object.entries(headersOf(init.headers))) {
    for (const ours of Object.keys(headers)) if (ours.toLowerCase() === key) delete headers[ours];
    headers[key] = value;
  }
  const response = await platformFetch(`${siteWebUrl()}${path}`, { ...init, headers }, SITE_SERVICE_UNREACHABLE);
  if (!response.ok) throw await failure(response, true);
  return (await successBody(response)) as T;
}

/** A multipart POST to the site service; the transport sets the content type and boundary. */
export async function siteUpload<T extends JsonObject = JsonObject>(path: string, formData: FormData): Promise<T> {
  const { token, siteId } = requestContext();
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (siteId) headers["X-Site-Id"] = siteId;
  const response = await platformFetch(`${siteWebUrl()}${path}`, { method: "POST", headers, body: formData }, SITE_SERVICE_UNREACHABLE);
  if (!response.ok) throw await failure(response, false);
  return (await successBody(response)) as T;
}
