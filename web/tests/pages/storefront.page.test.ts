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

it("creates a site with the wizard from the dashboard and lands on its overview", async () => {
  const { context, page } = await openStorefront(browser());
  await page.getByTestId("dashboard-empty").getByTestId("new-site-btn").click();
  const solvane = page.getByTestId("template-card").filter({ hasText: "Solvane" });
  await solvane.click();
  await solvane.getByText("已选择").waitFor();
  await screenshot(page, "storefront-wizard-templates");
  await page.getByTestId("wizard-next-btn").click();
  await page.getByTestId("site-name-input").fill("Solvane 美妆旗舰店");
  await page.getByTestId("wizard-next-btn").click();
  await page.getByTestId("region-country-select").click();
  await page.getByRole("option", { name: "中国 (CN)" }).click();
  await page.getByTestId("region-currency-select").click();
  await page.getByRole("option", { name: "CNY · 人民币" }).click();
  await page.getByTestId("wizard-next-btn").click();
  await page.getByTestId("template-preview-phone").waitFor();
  await page.getByTestId("editor-preview-desktop").locator("img").evaluate((img: HTMLImageElement) => img.decode());
  await screenshot(page, "storefront-wizard-publish");
  await page.getByTestId("create-site-btn").click();

  await page.getByTestId("site-overview").waitFor();
  expect(await page.getByTestId("breadcrumb-site").textContent()).toBe("Solvane 美妆旗舰店");
  const [created] = await siteService().requests({ method: "POST", path: "/api/admin/stores" });
  expect(created.body).toEqual({ name: "Solvane 美妆旗舰店", theme: "beauty", templateId: "tpl_solvane", country_code: "cn", currency_code: "cny" });
  expect(await page.getByTestId("site-overview-preview-btn").getAttribute("data-preview-url")).toBe("http://solvane.korvex.localhost:3100");
  await context.close();
});
