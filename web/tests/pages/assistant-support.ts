// Opening the assistant in Chromium against the fake gateway, with the fake host's runtime commands.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startFakeGateway, type FakeGateway } from "../fakes/gateway/server.mjs";
import type { FakeRuntimeOptions } from "./fake-host";
import { appUrl, newAppContext } from "./harness";

export const ASSISTANT_PAGE = "/tests/pages/assistant-harness/index.html";

/** One fake gateway for the tests of a file, reset before each test. */
export function useFakeGateway(): () => FakeGateway {
  let gateway: FakeGateway | undefined;
  beforeAll(async () => {
    gateway = await startFakeGateway({ token: "page-gateway-token-0123456789" });
  });
  afterAll(async () => {
    await gateway?.stop();
  });
  beforeEach(() => gateway?.reset());
  return () => {
    if (!gateway) throw new Error("the fake gateway is not started yet");
    return gateway;
  };
}

export const endpointOf = (gateway: FakeGateway) => ({
  base_url: gateway.httpUrl,
  ws_url: gateway.url,
  token: gateway.token,
  version: "2026.10.1",
});

export interface AssistantOpenOptions {
  runtime: FakeRuntimeOptions;
  query?: string;
  viewport?: { width: number; height: number };
  /** Install the page's fake clock before the page loads. */
  clock?: boolean;
  /** Set localStorage entries before the page's scripts run. */
  storage?: Record<string, string>;
}

export async function openAssistant(browser: Browser, options: AssistantOpenOptions): Promise<{ context: BrowserContext; page: Page }> {
  const context = await newAppContext(browser, { runtime: options.runtime });
  if (options.storage) {
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, options.storage);
  }
  const page = await context.newPage();
  if (options.viewport) await page.setViewportSize(options.viewport);
  if (options.clock) await page.clock.install();
  await page.goto(appUrl(`${ASSISTANT_PAGE}${options.query ?? ""}`));
  return { context, page };
}

/** Opens the assistant with the runtime already running and waits until it is connected. */
export async function openConnected(browser: Browser, gateway: FakeGateway, options: Partial<AssistantOpenOptions> = {}) {
  const opened = await openAssistant(browser, { runtime: { status: "running", endpoint: endpointOf(gateway) }, ...options });
  await opened.page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
  return opened;
}

/** Answers the next browser dialog (confirm) with yes or no and gives its message. */
export function answerNextDialog(page: Page, accept: boolean): Promise<string> {
  return new Promise((resolve) => {
    page.once("dialog", (dialog) => {
      const message = dialog.message();
      void (accept ? dialog.accept() : dialog.dismiss()).then(() => resolve(message));
    });
  });
}
