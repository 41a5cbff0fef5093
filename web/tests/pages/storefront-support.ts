// Opening the storefront test page (tests/pages/storefront-harness/) in Chromium
// against the fake site service of the global set-up.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { appUrl, newAppContext, type OpenOptions } from "./harness";

export const STOREFRONT_PAGE = "/tests/pages/storefront-harness/index.html";
export const STOREFRONT_TOKEN = "storefront-page-token";

export interface StorefrontOpenOptions extends OpenOptions {
  /** The route to start on: "/" (dashboard, the default) or "/sites". */
  route?: string;
  viewport?: { width: number; height: number };
}

export async function openStorefront(browser: Browser, options: StorefrontOpenOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = options.context ?? (await newAppContext(browser, options));
  const page = await context.newPage();
  if (options.viewport) await page.setViewportSize(options.viewport);
  if (options.clock) await page.clock.install();
  const query = new URLSearchParams({ token: STOREFRONT_TOKEN, path: options.route ?? "/" });
  await page.goto(appUrl(`${STOREFRONT_PAGE}?${query.toString()}`));
  return { context, page };
}
