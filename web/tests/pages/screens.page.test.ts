import { expect, it } from "vitest";
import { openApp, screenshot, signIn, usePageBrowser } from "./harness";

const browser = usePageBrowser();

it("paints the sign-in button in the product's action colour and the shell around the dashboard", async () => {
  const { page, context } = await openApp(browser());
  const submit = page.getByTestId("login-submit");
  await submit.waitFor();
  expect(await submit.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe("rgb(85, 102, 59)");
  await screenshot(page, "login");
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor();
  expect(await page.locator("[data-product-theme=site]").count()).toBe(1);
  await screenshot(page, "shell");
  await page.getByTestId("notification-bell").click();
  await page.getByTestId("notification-popover").waitFor();
  await screenshot(page, "bell");
  await context.close();
});
