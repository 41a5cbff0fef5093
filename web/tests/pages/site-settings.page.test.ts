// Checkout setup and the site settings in the application against the fake site service.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { openSignedIn, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";

const browser = usePageBrowser();
const keepContext = closeContextAfterEach();

async function enterSite(): Promise<Page> {
  const { context, page } = await openSignedIn(browser());
  keepContext(context);
  await page.getByTestId("site-manage-btn").first().click();
  await page.getByTestId("site-overview").waitFor();
  return page;
}

const section = (page: Page, key: string) => page.locator(`[data-workspace="${key}"]`).first().click();

describe("checkout setup", () => {
  it("initialises checkout with one click from the overview, then shows the connected provider and the shipping method", async () => {
    await siteService().seed({ sites: [siteFixture(1, { region_id: null })], regions: [] });
    const page = await enterSite();
    const banner = page.getByTestId("checkout-readiness-banner");
    await banner.waitFor();
    await screenshot(page, "checkout-banner");
    await banner.getByRole("button", { name: "一键初始化结账配置" }).click();
    await banner.waitFor({ state: "detached" });
    expect((await siteService().requests({ method: "POST", path: "/api/admin/stores/:id/checkout-readiness" })).length).toBe(1);

    await section(page, "payments");
    await page.locator('[data-testid="provider-pp_system_default"][data-connected="true"]').waitFor();
    await screenshot(page, "checkout-payments");
    await section(page, "shipping");
    await page.getByRole("grid", { name: "shipping methods" }).getByText("USD 10.00").waitFor();
    await screenshot(page, "checkout-shipping");
  });
});

