// The words a failed reply of the site service carries. A module of its own, with no state, so the
// import's worker reads a failed reply's message there and posts only that to the page.

import { serviceMessage } from "../../../lib/errors/service-message";
import { isObject } from "./site-records";

/**
 * The service's own words for a failed reply: the body's `error`, else its `message`, each only
 * when it is a message (lib/errors/service-message: not a status phrase or a framework's stand-in
 * such as Spring's `error` "Internal Server Error" or Nest's "Internal server error", not markup,
 * not a dump). A reply that carries none (an empty or HTML body, a body that is not an object) has
 * no words of the service: the message is empty and every view shows its own words for the
 * failure ("加载结账状态失败", "保存失败").
 */
export function failureMessage(bodyText: string): string {
  let body: unknown;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return "";
  }
  if (!isObject(body)) return "";
  return serviceMessage(body.error) || serviceMessage(body.message);
}
