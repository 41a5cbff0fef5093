// The page's side of the import's two big requests (see import-requests.ts): each runs in a worker
// of its own, and the page takes the preview's products a slice a task. Requests and failures are
// those of the site service client: the user's token, the entered site in X-Site-Id, and the
// service's own message (its `error`, else `message`, else "HTTP <status>") or our words for a
// service that cannot be reached.

import { siteWebUrl } from "../../../config/build-settings";
import { currentAccess } from "../../../lib/access/access-state";
import { PlatformUnreachableError } from "../../../lib/api/platform-fetch";
import { NOT_AUTHENTICATED, SITE_SERVICE_UNREACHABLE, SiteServiceError } from "../api/site-client";
import type { JsonObject } from "../api/site-records";
import { useActiveSiteStore } from "../stores/active-site-store";
import { importRequestHandler, slicesOf, type HandlerMessage, type PageMessage } from "./import-requests";
import type { PreviewReply } from "./import-rules";
import ImportWorker from "./import-worker?worker";

const PREVIEW_PATH = "/api/admin/import/preview";
const EXECUTE_PATH = "/api/admin/import/execute";

/** The mark the page sets when the last of a preview's products has reached it. */
export const PREVIEW_RECEIVED_MARK = "import-preview-received";

/** A request under way: its answer, and a way to say that it is no longer wanted. */
export interface ImportRequest<T> {
  reply: Promise<T>;
  /** The answer is no longer wanted: it never comes (`reply` rejects with an AbortError). */
  cancel(): void;
}

interface Channel {
  post(message: PageMessage): void;
  close(): void;
}

/**
 * The handler of import-requests.ts in the page itself, for a page where no worker starts: the
 * same messages, each in a task of its own.
 */
function channelInPage(receive: (message: HandlerMessage) => void): Channel {
  let open = true;
  const later = (work: () => void) =>
    setTimeout(() => {
      if (open) work();
    }, 0);
  const handle = importRequestHandler((message) => later(() => receive(message)));
  return {
    post: (message) => later(() => handle(message)),
    close: () => {
      open = false;
    },
  };
}

/**
 * A worker for one request. A worker whose script never ran (it could not be loaded here) gives
 * way to the page's own handler, which gets the messages sent so far: nothing was sent yet.
 */
function openChannel(receive: (message: HandlerMessage) => void, broken: () => void): Channel {
  let worker: Worker;
  try {
    worker = new ImportWorker();
  } catch {
    return channelInPage(receive);
  }
  let running = false;
  let fallback: Channel | null = null;
  const sent: PageMessage[] = [];
  worker.onmessage = (event: MessageEvent<HandlerMessage>) => {
    if (event.data.type === "ready") {
      running = true;
      sent.length = 0;
    } else receive(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    worker.terminate();
    if (running) return broken();
    fallback = channelInPage(receive);
    for (const message of sent.splice(0)) fallback.post(message);
  };
  return {
    post(message) {
      if (fallback) return fallback.post(message);
      if (!running) sent.push(message);
      worker.postMessage(message);
    },
    close() {
      worker.terminate();
      fallback?.close();
    },
  };
}

function requestHeaders(json: boolean): Record<string, string> {
  const token = currentAccess().token;
  if (!token) throw new SiteServiceError(NOT_AUTHENTICATED);
  const headers: Record<string, string> = json ? { "Content-Type": "application/json" } : {};
  headers.Authorization = `Bearer ${token}`;
  const siteId = useActiveSiteStore.getState().siteId;
  if (siteId) headers["X-Site-Id"] = siteId;
  return headers;
}

/** The error of a message that ends a request without its answer. */
function failureOf(message: HandlerMessage, withStatus: boolean): Error | null {
  switch (message.type) {
    case "failed":
      return new SiteServiceError(message.message, withStatus ? message.status : undefined);
    case "unreachable":
      return new PlatformUnreachableError(null, SITE_SERVICE_UNREACHABLE);
    case "broken":
      // A reply that is not JSON, or a request that could not be made: the caller's own words
      // say that the step failed.
      return new Error("");
    default:
      return null;
  }
}

const aborted = () => new DOMException("The import request is no longer wanted", "AbortError");

/**
 * The preview of a file (sent as the form part "file") or of a source ({source_type, urls}):
 * its products and warnings, read as `previewOf` reads them.
 */
export function requestPreview(input: { file: File } | { json: JsonObject }): ImportRequest<PreviewReply> {
  let cancel = () => {};
  const reply = new Promise<PreviewReply>((resolve, reject) => {
    const upload = "file" in input;
    const headers = requestHeaders(!upload);
    const products: JsonObject[] = [];
    let settled = false;
    const end = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      channel.close();
      outcome();
    };
    const channel = openChannel(
      (message) => {
        if (settled) return;
        if (message.type === "products") {
          for (const product of message.products) products.push(product);
          channel.post({ type: "next" });
        } else if (message.type === "done") {
          performance.mark(PREVIEW_RECEIVED_MARK);
          end(() => resolve({ products, warnings: message.warnings }));
        } else {
          const failure = failureOf(message, !upload);
          if (failure) end(() => reject(failure));
        }
      },
      () => end(() => reject(new Error(""))),
    );
    cancel = () => end(() => reject(aborted()));
    const url = `${siteWebUrl()}${PREVIEW_PATH}`;
    channel.post(upload ? { type: "preview", url, headers, file: input.file } : { type: "preview", url, headers, json: JSON.stringify(input.json) });
    channel.post({ type: "next" });
  });
  return { reply, cancel: () => cancel() };
}

/**
 * The import of `products` from `sourceType` ({products, source_type}); resolves with the
 * service's reply. The products go to the worker a slice a task. Cancelled, the request goes on
 * (the service may be importing already) and only its answer is dropped.
 */
export function requestImport(products: readonly JsonObject[], sourceType: string): ImportRequest<JsonObject> {
  let cancel = () => {};
  const reply = new Promise<JsonObject>((resolve, reject) => {
    const headers = requestHeaders(true);
    const slices = slicesOf(products);
    let wanted = true;
    let settled = false;
    const end = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      channel.close();
      if (wanted) outcome();
    };
    const sendNext = () => {
      const slice = slices.next();
      channel.post(slice.done ? { type: "send" } : { type: "products", products: slice.value });
    };
    const channel = openChannel(
      (message) => {
        if (message.type === "more") sendNext();
        else if (message.type === "reply") end(() => resolve(message.body));
        else {
          const failure = failureOf(message, true);
          if (failure) end(() => reject(failure));
        }
      },
      () => end(() => reject(new Error(""))),
    );
    cancel = () => {
      if (settled || !wanted) return;
      wanted = false;
      reject(aborted());
    };
    channel.post({ type: "import", url: `${siteWebUrl()}${EXECUTE_PATH}`, headers, sourceType });
    sendNext();
  });
  return { reply, cancel: () => cancel() };
}
