import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { siteFixture } from "../fakes/site/fixtures";
import { regionFixture } from "../fakes/site/routes/catalogue";
import { screenshot, siteService, usePageBrowser } from "./harness";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

async function enterSection(page: Page, section: string) {
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

it("creates a product with two options and an uploaded picture, then edits a variant's price and sees it reloaded", async () => {
  await siteService().seed({
    sites: [siteFixture(1, { name: "星河茶铺" })],
    regions: [regionFixture("reg_cn", "中国大陆", "cny")],
    commerceStores: [{ id: "store_1", supported_currencies: [{ currency_code: "usd" }] }],
  });
  const { context, page } = await openStorefront(browser());
  await enterSection(page, "products");
  await page.getByTestId("products-empty").getByTestId("new-product-btn").click();
  await page.getByTestId("product-title-input").fill("白茶饼");
  await page.getByTestId("media-file-input").setInputFiles({ name: "cake.png", mimeType: "image/png", buffer: PNG });
  await page.getByText("缩略图").waitFor();
  await page.getByTestId("variants-switch").click();
  await page.getByTestId("wizard-next-btn").click();
  await page.getByTestId("wizard-next-btn").click();
  await page.getByRole("button", { name: "添加选项" }).click();
  const size = page.getByTestId("option-row").nth(1);
  await size.getByLabel("选项名").fill("Size");
  await size.getByPlaceholder("选项值").fill("S");
  await size.getByRole("button", { name: "+ 值" }).click();
  await size.getByPlaceholder("选项值").nth(1).fill("M");
  await expect.poll(() => page.getByTestId("variant-row").allTextContents()).toEqual(["Red / S", "Red / M", "Blue / S", "Blue / M"]);
  for (const [i, text] of ["19.99", "21", "19.99", "21"].entries()) await page.getByTestId("price-usd").nth(i).fill(text);
  await page.getByTestId("price-reg_reg_cn").first().fill("0.13");
  await screenshot(page, "catalogue-wizard-variants");
  await page.getByTestId("publish-btn").click();
  await page.getByTestId("product-detail").waitFor();

  const service = siteService();
  const [upload] = await service.requests({ method: "POST", path: "/api/admin/commerce/uploads" });
  expect((upload.body as { parts: Array<{ filename: string }> }).parts.map((p) => p.filename)).toEqual(["cake.png"]);
  const [created] = await service.requests({ method: "POST", path: "/api/admin/commerce/products" });
  const body = created.body as Record<string, unknown>;
  expect(body.options).toEqual([{ title: "Color", values: ["Red", "Blue"] }, { title: "Size", values: ["S", "M"] }]);
  expect((body.variants as Array<{ title: string; prices: unknown[] }>)[0]).toMatchObject({
    title: "Red / S",
    options: { Color: "Red", Size: "S" },
    prices: [{ amount: 1999, currency_code: "usd" }, { amount: 13, currency_code: "cny", rules: { region_id: "reg_cn" } }],
  });
  expect(body.thumbnail).toMatch(/\/uploads\/\d+\/cake\.png$/);
  await screenshot(page, "catalogue-product-detail");

  await page.getByRole("button", { name: "Red / M" }).click();
  await page.getByTestId("variant-detail").waitFor();
  await page.getByTestId("variant-detail").getByTestId("price-usd").fill("23.5");
  await page.getByTestId("save-variant-btn").click();
  await page.getByTestId("stored-prices").getByText("23.50").waitFor();
  expect(await page.getByTestId("variant-detail").getByTestId("price-usd").locator("input").or(page.getByTestId("variant-detail").locator('input[data-testid="price-usd"]')).first().inputValue()).toBe("23.5");
  const [variantUpdate] = await service.requests({ method: "POST", path: "/api/admin/commerce/products/:id/variants/:variantId" });
  expect((variantUpdate.body as { prices: unknown }).prices).toEqual([{ amount: 2350, currency_code: "usd" }]);
  await screenshot(page, "catalogue-variant-detail");
  await context.close();
});

it("moves a category under another parent, offering neither itself nor its children", async () => {
  await siteService().seed({
    sites: [siteFixture(1)],
    productCategories: [
      { id: "pcat_tea", name: "茶叶", handle: "tea", parent_category_id: null, is_active: true, is_internal: false },
      { id: "pcat_gift", name: "礼盒", handle: "gift", parent_category_id: null, is_active: true, is_internal: false },
      { id: "pcat_box", name: "木盒", handle: "box", parent_category_id: "pcat_gift", is_active: true, is_internal: false },
    ],
  });
  const { context, page } = await openStorefront(browser());
  await enterSection(page, "categories");
  await page.getByText("3 个类目").waitFor();
  const gift = page.getByTestId("category-row").filter({ hasText: "礼盒" });
  await gift.getByRole("button", { name: "编辑" }).click();
  await page.getByTestId("category-form").waitFor();
  await page.getByTestId("parent-select").click();
  await expect.poll(() => page.getByRole("option").allTextContents()).toEqual(["茶叶"]);
  await page.getByRole("option", { name: "茶叶" }).click();
  await page.getByRole("button", { name: "保存" }).click();
  await page.getByTestId("category-form").waitFor({ state: "detached" });
  await expect.poll(() => page.getByTestId("category-row").evaluateAll((rows) => rows.map((r) => `${(r as HTMLElement).dataset.depth}:${r.querySelector(".font-medium")?.textContent}`))).toEqual(["0:茶叶", "1:礼盒"]);
  const [update] = await siteService().requests({ method: "POST", path: "/api/admin/commerce/product-categories/:id" });
  expect(update.body).toEqual({ name: "礼盒", handle: "gift", parent_category_id: "pcat_tea", is_active: true, is_internal: false });
  await screenshot(page, "catalogue-categories");
  await context.close();
});

it("imports a CSV file through the preview to the result", async () => {
  await siteService().seed({ sites: [siteFixture(1)] });
  const { context, page } = await openStorefront(browser());
  await enterSection(page, "import");
  await page.getByTestId("product-import").waitFor();
  const csv = "title,sku,price\n白毫银针,BY-1,39.9\n寿眉饼,SM-2,25\n凤凰单丛,FH-3,58\n";
  await page.getByTestId("csv-file-input").setInputFiles({ name: "tea.csv", mimeType: "text/csv", buffer: Buffer.from(csv) });
  await page.getByTestId("chosen-file").getByText("tea.csv").waitFor();
  await page.getByTestId("parse-preview-btn").click();
  await page.getByText("3 个商品待导入").waitFor();
  expect(await page.getByTestId("preview-row").first().textContent()).toContain("$39.90");
  await screenshot(page, "catalogue-import-preview");
  await page.getByTestId("preview-row").filter({ hasText: "寿眉饼" }).getByRole("button", { name: "移除" }).click();
  await page.getByText("2 个商品待导入").waitFor();
  await page.getByTestId("confirm-import-btn").click();
  await page.getByTestId("import-result").getByText("成功导入").waitFor();
  const [execute] = await siteService().requests({ method: "POST", path: "/api/admin/import/execute" });
  expect((execute.body as { products: Array<{ title: string }> }).products.map((p) => p.title)).toEqual(["白毫银针", "凤凰单丛"]);
  const [preview] = await siteService().requests({ method: "POST", path: "/api/admin/import/preview" });
  expect((preview.body as { parts: Array<{ name: string; filename: string }> }).parts.map((p) => [p.name, p.filename])).toEqual([["file", "tea.csv"]]);
  await screenshot(page, "catalogue-import-result");
  await page.getByTestId("view-products-btn").click();
  await page.getByTestId("products-page").waitFor();
  await context.close();
});
