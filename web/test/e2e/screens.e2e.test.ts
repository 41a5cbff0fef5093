import type { Browser } from "playwright-core";
import { afterAll, beforeAll, beforeEach, it } from "vitest";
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

it("renders the dashboard shell", async () => {
  const { page, context } = await openApp(browser);
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: "/tmp/f-shell.png" });
  await context.close();
});
