// The import's worker: one request (a preview or an import) away from the page's thread; see
// import-requests.ts. The page ends the worker when it no longer wants the answer.

import { importRequestHandler, type HandlerMessage, type PageMessage } from "./import-requests";

const scope = self as unknown as { postMessage(message: HandlerMessage): void; onmessage: ((event: MessageEvent<PageMessage>) => void) | null };
const handle = importRequestHandler((message) => scope.postMessage(message));
scope.onmessage = (event) => handle(event.data);
scope.postMessage({ type: "ready" });
