import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, inject } from "vitest";
import type { FakeConfig, LoggedRequest } from "../fakes/core/server";
import { FakeSiteRemote } from "../fakes/site/remote";
import { launchChromium } from "./chromium";
import { RenderUpdateWarnings } from "../react-warnings";
import { installFakeHost, type FakeHostOptions } from "./fake-host";

export function appUrl(path = "/"): string {
  return `${inject("appUrl")}${path}`;
}

async function control(action: string, body?: unknown): Promise<unknown> {
  const response = await fetch(`${inject("coreUrl")}/__control/${action}`, {
    method: action === "log" || action === "appkit-state" ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: action === "log" || action === "appkit-state" ? undefined : JSON.stringify(body ?? {}),
  });
  return response.json();
}

export const core = {
  url: () => inject("coreUrl"),
  reset: async () => {
    await control("reset");
    await control("appkit", { reset: true });
  },
  config: (partial: Partial<FakeConfig>) => control("config", partial),
  release: () => control("release"),
  log: async (path?: string) => {
    const all = (await control("log")) as LoggedRequest[];
    return path ? all.filter((r) => r.path === path) : all;
  },
  clearLog: () => control("clear-log"),
  /** The access token is refused from now on, as an expired one. */
  expireToken: (accessToken: string) => control("expire-token", { accessToken }),
  appKit: (change: Record<string, unknown>) => control("appkit", change),
  push: (message: unknown) => control("push", message),
  appKitState: () => control("appkit-state") as Promise<Record<string, unknown> & { streams: number }>,
};

/** The fake site service of the global set-up; reset before each test by usePageBrowser. */
export const siteService = (): FakeSiteRemote => new FakeSiteRemote(inject("siteUrl"));


/** React's warnings of every page of the tests' contexts (the page tests run React's development build). */
const renderUpdates = new RenderUpdateWarnings();

/**
 * One browser for the tests of a file, and a fresh fake core before each test; a test during
 * which a page logged a state update while rendering fails. Returns the browser once launched.
 */
export function usePageBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    await core.reset();
    await siteService().reset();
  });
  afterEach(() => renderUpdates.check());
  return () => {
    if (!browser) throw new Error("the browser is not launched yet");
    return browser;
  };
}

export interface OpenOptions extends FakeHostOptions {
  path?: string;
  locale?: string;
  /** Leave out the host global: the page runs as in a plain browser. */
  noHost?: boolean;
  context?: BrowserContext;
  /** Install the page's fake clock before the application loads. */
  clock?: boolean;
}

export async function newAppContext(browser: Browser, options: OpenOptions = {}): Promise<BrowserContext> {
  const context = await browser.newContext({ locale: options.locale ?? "zh-CN", viewport: { width: 1280, height: 800 } });
  context.on("console", (message) => {
    if (message.type() === "error") renderUpdates.note(message.text());
  });
  if (!options.noHost) {
    await context.addInitScript(installFakeHost, {
      pendingTickets: options.pendingTickets,
      appVersion: options.appVersion,
      failing: options.failing,
      runtime: options.runtime,
    });
  }
  return context;
}

export async function openApp(browser: Browser, options: OpenOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = options.context ?? (await newAppContext(browser, options));
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.dismiss());
  if (options.clock) await page.clock.install();
  await page.goto(appUrl(options.path ?? "/"));
  return { context, page };
}

/** Opens the application, signs in as the fake core's default user and waits for the dashboard. */
export async function openSignedIn(browser: Browser, options: OpenOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const opened = await openApp(browser, options);
  await signIn(opened.page);
  await opened.page.getByTestId("page-dashboard").waitFor();
  return opened;
}

export async function fillLogin(page: Page, company: string, username: string, password: string): Promise<void> {
  await page.getByLabel("公司名称").fill(company);
  await page.getByLabel("用户名").fill(username);
  await page.getByLabel("密码", { exact: true }).fill(password);
}

export async function signIn(page: Page, company = "Acme", username = "alice", password = "secret"): Promise<void> {
  await fillLogin(page, company, username, password);
  await page.getByTestId("login-submit").click();
}

/** Records in the page whether the login page was ever shown. */
export async function watchForLoginPage(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const w = window as unknown as { __sawLogin?: boolean };
    new MutationObserver(() => {
      if (document.querySelector('[data-testid="login-submit"]')) w.__sawLogin = true;
    }).observe(document, { subtree: true, childList: true });
  });
}

export const sawLoginPage = (page: Page) => page.evaluate(() => (window as unknown as { __sawLogin?: boolean }).__sawLogin === true);

export async function emitHostEvent(page: Page, event: string, payload: unknown): Promise<void> {
  await page.evaluate(
    ([e, p]) => (window as unknown as { __fakeHost: { emit(e: unknown, p: unknown): void } }).__fakeHost.emit(e, p),
    [event, payload] as const,
  );
}

export async function addPendingTicket(page: Page, ticket: string): Promise<void> {
  await page.evaluate((t) => (window as unknown as { __fakeHost: { addPending(t: string): void } }).__fakeHost.addPending(t), ticket);
}

/** Lets the page run for `ms` on its own timers (its fake clock, where one is installed). */
export const waitInPage = (page: Page, ms: number) => page.evaluate((delay) => new Promise((r) => setTimeout(r, delay)), ms);

export const focusWindow = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));

export async function openAvatarMenu(page: Page): Promise<void> {
  await page.getByTestId("avatar-button").click();
  await page.getByRole("menuitem").first().waitFor();
}

export async function signOutFromShell(page: Page): Promise<void> {
  await openAvatarMenu(page);
  await page.getByRole("menuitem", { name: "退出登录" }).click();
}

/** Saves a screenshot for a person to look at, when KORVEX_SCREENSHOTS names a folder. */
export async function screenshot(page: Page, name: string): Promise<void> {
  const folder = process.env.KORVEX_SCREENSHOTS;
  if (folder) await page.screenshot({ path: `${folder}/${name}.png` });
}
