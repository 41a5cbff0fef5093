import type { Browser } from "playwright-core";
import { afterAll, beforeAll, beforeEach, expect, it } from "vitest";
import { core, launchBrowser, openApp, signIn } from "./harness";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await core.reset();
});

it("shows the login page and then the dashboard", async () => {
  const { page, context } = await openApp(browser);
  await page.getByTestId("login-submit").waitFor();
  await page.screenshot({ path: "/tmp/f-login.png" });
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor();
  await page.screenshot({ path: "/tmp/f-dashboard.png" });
  expect(await page.title()).toBe("KorVEX Site");
  await context.close();
});
