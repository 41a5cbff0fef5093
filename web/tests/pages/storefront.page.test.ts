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
  await page.getByTestId("orders-page").waitFor();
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

/** Waits until the fake has answered `count` build status requests. */
async function statusRequests(count: number): Promise<void> {
  await expect.poll(async () => (await siteService().requests({ method: "GET", path: "/api/admin/site-builder/:id" })).length, { timeout: 30_000 }).toBe(count);
}

it("builds a site from Amazon ids (pending twice, then done), previews it in a new window, publishes it and enters its workspace", async () => {
  await siteService().control("script-job", { answers: [{ status: "pending" }, { status: "pending" }, { status: "completed" }] });
  const { context, page } = await openStorefront(browser(), { route: "/sites", noHost: true, clock: true });
  await page.getByTestId("build-from-amazon-btn").click();
  await page.getByTestId("builder-brand-input").fill("砚川");
  await page.getByTestId("builder-asin-input").fill("B0C1X2Y3Z4, B0D5E6F7G8\nB0C1X2Y3Z4");
  await page.getByText("已识别 3 个 ASIN。").waitFor();
  await page.getByTestId("builder-start-btn").click();
  await page.getByTestId("builder-generating").waitFor();
  await statusRequests(1);
  await page.clock.runFor(1500);
  await statusRequests(2);
  await page.clock.runFor(1500);
  await page.getByTestId("builder-draft").waitFor();
  await statusRequests(3);
  await screenshot(page, "storefront-builder-review");

  const preview = context.waitForEvent("page");
  await page.getByTestId("builder-preview-btn").click();
  const opened = await preview;
  await opened.waitForLoadState();
  expect(opened.url()).toBe(`${siteService().url}/?site=amazon-brand-1`);
  expect(await opened.locator("body").getAttribute("data-site")).toBe("amazon-brand-1");
  await opened.close();

  await page.getByTestId("builder-publish-btn").click();
  await page.getByTestId("builder-published").waitFor();
  await expect.poll(async () => (await siteService().requests({ method: "GET", path: "/api/admin/stores/:id" })).length).toBe(1);
  await page.clock.runFor(1200);
  await page.getByTestId("site-overview").waitFor();
  expect(await page.getByTestId("breadcrumb-site").textContent()).toBe("砚川");
  const [start] = await siteService().requests({ path: "/api/admin/site-builder/start" });
  expect(start.body).toEqual({ asins: ["B0C1X2Y3Z4", "B0D5E6F7G8", "B0C1X2Y3Z4"], marketplace: "US", brandName: "砚川" });
  await context.close();
});

it("the client sends uploads as multipart from Chromium: one part named files per file, in order", async () => {
  const { context, page } = await openStorefront(browser());
  await page.getByTestId("dashboard-empty").waitFor();
  await siteService().fail({ path: "/api/admin/commerce/uploads", status: 200, body: { files: [{ url: "u1" }, { url: "u2" }] } });
  const reply = await page.evaluate(async () => {
    const w = window as unknown as {
      __storefrontTest: { siteApi: { uploads: { create(files: Blob[]): Promise<unknown> } } };
      __KORVEX_ACTIVE_SITE_STORE__: { getState(): { enterSite(id: string): void } };
    };
    w.__KORVEX_ACTIVE_SITE_STORE__.getState().enterSite("site_1");
    const files = [new File(["aa"], "a.png", { type: "image/png" }), new File(["ü"], "b.txt", { type: "text/plain" })];
    return w.__storefrontTest.siteApi.uploads.create(files);
  });
  expect(reply).toEqual({ files: [{ url: "u1" }, { url: "u2" }] });
  const [upload] = await siteService().requests({ path: "/api/admin/commerce/uploads" });
  expect(upload.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
  expect(upload.headers["x-site-id"]).toBe("site_1");
  expect(upload.headers.authorization).toBe(`Bearer ${STOREFRONT_TOKEN}`);
  const parts = (upload.body as { parts: Array<{ name: string; filename: string; contentType: string; text: string }> }).parts;
  expect(parts.map((p) => [p.name, p.filename, p.contentType, p.text])).toEqual([
    ["files", "a.png", "image/png", "aa"],
    ["files", "b.txt", "text/plain", "ü"],
  ]);
  await context.close();
});
