// The two big requests of an import, the preview and the import itself, made away from the page's
// thread: a preview's reply can hold tens of thousands of products (tens of MB of JSON), and reading
// and parsing it, or writing the import's body, blocks the thread it runs on for seconds. The
// handler below runs in the import's worker (import-worker.ts); where no worker can start, the page
// runs it itself (import-client.ts).
//
// Preview: the page sends {type "preview", url, headers, file | json}; the handler fetches, parses,
// reads the products and warnings as previewOf does, and hands the products over in slices of a
// bounded size, one slice each time the page asks for the next ({type "next"}), so the page takes
// them in short tasks with its other work between them, and then the warnings ({type "done"}).
// Import: the page sends {type "import", url, headers, sourceType}, then the products in slices
// ({type "products"}), the next one each time the handler says {type "more"}, then {type "send"};
// the handler writes the body, posts it and answers {type "reply", body}. A worker says
// {type "ready"} first, so the page knows that its script runs. A failure answers {type "failed"} with the reply's status and the
// service's message, read here as the site service client reads it (failure-message.ts), so a big
// failed body is never posted to the page nor parsed on its thread, {type "unreachable"} when no reply came, or
// {type "broken"} when a successful reply was not JSON or the request could not be made.

import { failureMessage } from "../api/failure-message";
import { isObject, type JsonObject } from "../api/site-records";
import { previewOf } from "./import-rules";

export type PageMessage =
  | { type: "preview"; url: string; headers: Record<string, string>; file?: File; json?: string }
  | { type: "next" }
  | { type: "import"; url: string; headers: Record<string, string>; sourceType: string }
  | { type: "products"; products: JsonObject[] }
  | { type: "send" };

export type HandlerMessage =
  | { type: "ready" }
  | { type: "more" }
  | { type: "products"; products: JsonObject[] }
  | { type: "done"; warnings: string[] }
  | { type: "reply"; body: JsonObject }
  | { type: "failed"; status: number; message: string }
  | { type: "unreachable" }
  | { type: "broken" };

/** What one slice of products may weigh, in characters of their JSON (about). */
export const SLICE_CHARACTERS = 256 * 1024;

/**
 * The size of `value`'s JSON in characters, about (strings without their escapes), counted no
 * further than `limit`: a long list or one huge text costs no more to weigh than the limit.
 */
export function jsonWeight(value: unknown, limit = Infinity): number {
  let weight = 0;
  // The lists being walked, innermost last, each with the place of its next item.
  const lists: unknown[][] = [[value]];
  const places: number[] = [0];
  while (lists.length > 0 && weight < limit) {
    const top = lists.length - 1;
    const list = lists[top];
    if (places[top] >= list.length) {
      lists.pop();
      places.pop();
      continue;
    }
    const next = list[places[top]++];
    weight += 1; // the comma after it
    if (typeof next === "string") weight += next.length + 2;
    else if (Array.isArray(next)) {
      weight += 2;
      lists.push(next);
      places.push(0);
    } else if (isObject(next)) {
      const keys = Object.keys(next);
      weight += 2;
      for (const key of keys) weight += key.length + 3;
      lists.push(keys.map((key) => next[key]));
      places.push(0);
    } else weight += 4;
  }
  return weight;
}

/**
 * `products` in slices of at most `limit` characters of JSON each (a heavier product alone), each
 * weighed only when it is asked for.
 */
export function* slicesOf(products: readonly JsonObject[], limit = SLICE_CHARACTERS): Generator<JsonObject[]> {
  let slice: JsonObject[] = [];
  let weight = 0;
  for (const product of products) {
    const own = jsonWeight(product, limit);
    if (slice.length > 0 && weight + own > limit) {
      yield slice;
      slice = [];
      weight = 0;
    }
    slice.push(product);
    weight += own;
  }
  if (slice.length > 0) yield slice;
}

type Post = (message: HandlerMessage) => void;

/** The reply's JSON, or the message that says why there is none. */
async function replyOf(request: Promise<Response>): Promise<{ body: unknown } | HandlerMessage> {
  let response: Response;
  try {
    response = await request;
  } catch {
    return { type: "unreachable" };
  }
  let text: string;
  try {
    text = await response.text();
  } catch {
    return { type: "unreachable" };
  }
  if (!response.ok) return { type: "failed", status: response.status, message: failureMessage(text) };
  if (response.status === 204 || text.trim() === "") return { body: {} };
  try {
    return { body: JSON.parse(text) as unknown };
  } catch {
    return { type: "broken" };
  }
}

/**
 * The handler of one worker (or of the page's own stand-in for one): takes the page's messages in
 * order and posts its answers through `post`. One request a handler.
 */
export function importRequestHandler(post: Post): (message: PageMessage) => void {
  let slices: Iterator<JsonObject[]> | null = null;
  let warnings: string[] = [];
  let ready = false;
  let asked = false;
  let importing: Extract<PageMessage, { type: "import" }> | null = null;
  const products: JsonObject[] = [];

  const handOver = () => {
    if (!ready || !asked) return;
    asked = false;
    const slice = slices?.next();
    if (slice && !slice.done) post({ type: "products", products: slice.value });
    else post({ type: "done", warnings });
  };

  const preview = async (message: Extract<PageMessage, { type: "preview" }>) => {
    let body: BodyInit | undefined = message.json;
    if (message.file) {
      // The chosen file as a file of the same name, type and bytes that has no path: the same
      // part, but WebKit no longer looks the chosen file up by its path on the page's thread (a
      // first upload of a chosen file held the page 0.1-0.2 s).
      const { file } = message;
      const form = new FormData();
      form.append("file", new File([file], file.name, { type: file.type, lastModified: file.lastModified }));
      body = form;
    }
    const reply = await replyOf(fetch(message.url, { method: "POST", headers: message.headers, body }));
    if (!("body" in reply)) return post(reply);
    const parsed = previewOf(reply.body);
    slices = slicesOf(parsed.products);
    warnings = parsed.warnings;
    ready = true;
    handOver();
  };

  const send = async () => {
    if (!importing) return;
    const { url, headers, sourceType } = importing;
    const reply = await replyOf(fetch(url, { method: "POST", headers, body: JSON.stringify({ products, source_type: sourceType }) }));
    products.length = 0;
    if (!("body" in reply)) return post(reply);
    post({ type: "reply", body: isObject(reply.body) ? reply.body : {} });
  };

  // Whatever fails on the way (a body too big to write, say) ends the request with its answer.
  const guarded = (work: Promise<void>) => work.catch(() => post({ type: "broken" }));

  return (message) => {
    switch (message.type) {
      case "preview":
        void guarded(preview(message));
        break;
      case "next":
        asked = true;
        handOver();
        break;
      case "import":
        importing = message;
        break;
      case "products":
        for (const product of message.products) products.push(product);
        post({ type: "more" });
        break;
      case "send":
        void guarded(send());
        break;
    }
  };
}
