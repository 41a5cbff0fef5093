import { expect, it } from "vitest";
import { orderFixture, siteFixture } from "../fakes/site/fixtures";
import { screenshot, siteService, usePageBrowser } from "./harness";
import { openStorefront, STOREFRONT_TOKEN } from "./storefront-support";

const browser = usePageBrowser();

it("switches from one site to another and lands on its overview", async () => {
  await siteService().seed({
    sites: [siteFixture(1, { name: "砚川户外旗舰店" }), siteFixture(2, { name: "Solvane Beauty", domain: "solvane.example" })],
    orders: [orderFixture(1, "site_1", { total: 123456 }), orderFixture(2, "site_2", { total: 50 })],
  });
  const { context, page } = await openStorefront(browser());
  await page.getByText("多站总览").waitFor();
  await screenshot(page, "storefront-dashboard");
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="orders"]').click();
  await page.getByTestId("section-placeholder").waitFor();
  await screenshot(page, "storefront-workspace");

  await page.getByTestId("site-switcher").click();
  await page.getByRole("option", { name: "Solvane Beauty" }).click();
  await page.getByTestId("breadcrumb-site").getByText("Solvane Beauty").waitFor();
  await page.getByTestId("site-overview").waitFor();
  expect(await page.getByTestId("breadcrumb-section").textContent()).toBe("概览");
  const overviewRequests = await siteService().requests({ method: "GET", path: "/api/admin/commerce/orders" });
  expect(overviewRequests.at(-1)?.headers["x-site-id"]).toBe("site_2");
  expect(overviewRequests.at(-1)?.headers.authorization).toBe(`Bearer ${STOREFRONT_TOKEN}`);
  await screenshot(page, "storefront-overview");
  await context.close();
});
