import { expect, it } from "vitest";
import { appUrl, core, focusWindow, usePageBrowser, newAppContext, openApp, openSignedIn, signIn, waitInPage } from "./harness";

const browser = usePageBrowser();

const AUTH_PATHS = ["/api/v1/auth/headless-login", "/api/v1/auth/refresh", "/api/v1/auth/launcher-handoff"];
const authRequests = async () => (await core.log()).filter((r) => AUTH_PATHS.includes(r.path));

it("signs in with a password, reaches the dashboard, and a reload sends no sign-in request", async () => {
  const { page, context } = await openApp(browser());
  await page.getByTestId("login-submit").waitFor();
  // A sign-in under way keeps the login page: the start-up spinner must not come back.
  await page.evaluate(() => {
    const w = window as unknown as { __spinnerAgain?: boolean };
    new MutationObserver(() => {
      if (document.querySelector('[data-testid="app-loading"]')) w.__spinnerAgain = true;
    }).observe(document, { subtree: true, childList: true });
  });
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor({ state: "attached" });
  expect(await page.evaluate(() => (window as unknown as { __spinnerAgain?: boolean }).__spinnerAgain ?? false)).toBe(false);
  await page.getByTestId("page-dashboard").waitFor();
  expect(new URL(page.url()).pathname).toBe("/");
  await core.clearLog();
  await page.reload();
  await page.getByTestId("page-dashboard").waitFor();
  expect(await authRequests()).toEqual([]);
  await context.close();
});

it("sends a signed-in user on an unknown address to the dashboard", async () => {
  const { page, context } = await openSignedIn(browser());
  await page.goto(appUrl("/no/such/page"));
  await page.getByTestId("page-dashboard").waitFor();
  expect(new URL(page.url()).pathname).toBe("/");
  await page.goto(appUrl("/sites"));
  await page.getByTestId("page-sites").waitFor();
  await context.close();
});

it("shows the scope gate's text and stores nothing for an account without the product", async () => {
  await core.config({ users: [{ company: "Acme", username: "alice", password: "secret", sub: "u-alice", orgId: "ent-1", scopes: [], access: "allow" }] });
  const { page, context } = await openApp(browser());
  await signIn(page);
  await expect.poll(() => page.getByTestId("login-error").textContent()).toBe("当前账号未获授权使用此应用，请联系管理员单独授权。");
  expect(await page.evaluate(() => sessionStorage.getItem("korvex_tokens"))).toBeNull();
  expect(await page.evaluate(() => localStorage.getItem("korvex_login_history"))).toBeNull();
  await context.close();
});

it("rebuilds the session in a new browsing session from the local refresh token with one refresh", async () => {
  const { context } = await openSignedIn(browser());
  await core.clearLog();
  const second = await context.newPage();
  await second.goto(appUrl("/"));
  await second.getByTestId("page-dashboard").waitFor();
  expect((await authRequests()).map((r) => r.path)).toEqual(["/api/v1/auth/refresh"]);
  await context.close();
});

it.each([
  [401, "the login page"],
  [503, "the dashboard"],
])("a refresh answered %i shows %s", async (status, _what) => {
  const { page, context } = await openSignedIn(browser(), { clock: true });
  await core.config({ refreshStatus: status });
  await page.clock.fastForward(56 * 60_000);
  await expect.poll(async () => (await core.log("/api/v1/auth/refresh")).length).toBeGreaterThan(0);
  if (status === 401) {
    await page.getByTestId("login-submit").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("refresh_token"))).toBeNull();
  } else {
    await page.getByTestId("page-dashboard").waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem("korvex_tokens"))).not.toBeNull();
  }
  await context.close();
});

it("keep-alive leaves a session with 6 minutes left alone and refreshes one with 4 minutes left", async () => {
  await core.config({ tokenTtlSeconds: 360 });
  const { page, context } = await openSignedIn(browser(), { clock: true });
  await core.clearLog();
  await focusWindow(page);
  await waitInPage(page, 0);
  expect(await core.log("/api/v1/auth/refresh")).toEqual([]);
  await page.clock.fastForward(2 * 60_000);
  await expect.poll(async () => (await core.log("/api/v1/auth/refresh")).length).toBe(1);
  await page.getByTestId("page-dashboard").waitFor();
  await context.close();
});

it("keeps the language zh-CN under an en-US browser locale", async () => {
  const context = await newAppContext(browser(), { locale: "en-US" });
  const requested: string[] = [];
  context.on("request", (r) => {
    if (r.url().includes("/locales/")) requested.push(new URL(r.url()).pathname);
  });
  const { page } = await openSignedIn(browser(), { context });
  expect(requested).toContain("/locales/zh-CN/nav.json");
  expect(requested.filter((p) => p.includes("en-US"))).toEqual([]);
  expect(await page.getByTestId("login-submit").count()).toBe(0);
  await context.close();
});
