// Helpers of the storefront page tests: one browser context per test, closed before the next
// test resets the fake site service, and waiting until the fake has received requests.

import type { BrowserContext } from "playwright-core";
import { afterEach } from "vitest";
import type { LoggedSiteRequest } from "../fakes/site/server";
import { siteService } from "./harness";

/** Remembers the test's context and closes it after the test, so no late request of its page reaches the next test. */
export function closeContextAfterEach(): (context: BrowserContext) => BrowserContext {
  let current: BrowserContext | null = null;
  afterEach(async () => {
    await current?.close();
    current = null;
  });
  return (context) => (current = context);
}

/** The fake's logged requests that match, once there are at least `count` of them. */
export async function siteRequestsUntil(predicate: (r: LoggedSiteRequest) => boolean, count = 1): Promise<LoggedSiteRequest[]> {
  for (;;) {
    const found = (await siteService().requests()).filter(predicate);
    if (found.length >= count) return found;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
