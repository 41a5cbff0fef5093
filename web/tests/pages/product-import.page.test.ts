// A big import preview: the rows out of view cost nothing, and the keyboard still walks and
// removes rows one by one.

import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { screenshot, siteService, usePageBrowser } from "./harness";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
const ROWS = 5_000;

const product = (i: number) => ({
  title: `商品 ${i}`,
  description: `第 ${i} 个商品的描述`,
  source_type: "csv",
  external_id: `SKU-${i}`,
  images: [{ remote_url: `http://images.test/p/${i}.png` }],
  variants: [{ sku: `SKU-${i}`, price: { amount: 1000 + i, currency: "usd" } }],
});

/** The title of the row whose remove button has the focus. */
const focusedRowTitle = (page: Page) =>
  page.evaluate(() => {
    const focused = document.activeElement;
    if (focused?.getAttribute("aria-label") !== "移除") return null;
    return focused.closest('[data-testid="preview-row"]')?.querySelector("p")?.textContent ?? null;
  });

// A preview of 5,000 rows is built and walked row by row: more than a page test's usual minute on
// a loaded machine.
it.each([
  [1280, 800],
  [900, 560],
])("draws only the rows in view of a preview of 5,000 at %i × %i, and Tab and Enter walk and remove rows", async (width, height) => {
  await siteService().seed({ sites: [siteFixture(1)], importPreviews: { csv: { products: Array.from({ length: ROWS }, (_, i) => product(i)), warnings: [] } } });
  const { context, page } = await openStorefront(browser(), { viewport: { width, height } });
  const images = new Set<string>();
  await page.route("http://images.test/**", (route) => {
    images.add(route.request().url());
    return route.fulfill({ contentType: "image/png", body: PNG });
  });
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="import"]').click();
  await page.getByTestId("csv-file-input").setInputFiles({ name: "goods.csv", mimeType: "text/csv", buffer: Buffer.from("title,sku,price\n") });
  await page.getByTestId("parse-preview-btn").click();
  await page.getByText(`${ROWS} 个商品待导入`).waitFor();
  await page.getByTestId("preview-row").first().waitFor();

  const drawn = () => page.getByTestId("preview-row").count();
  expect(await drawn()).toBeLessThan(100);
  await expect.poll(() => images.size).toBeGreaterThan(0);
  expect(images.size).toBeLessThan(100);
  await screenshot(page, `import-preview-${width}x${height}`);

  // Tab from the first row's remove button to the 40th row's, each press one row on.
  await page.getByTestId("preview-row").first().getByRole("button", { name: "移除" }).focus();
  for (let i = 1; i <= 40; i++) {
    await page.keyboard.press("Tab");
    expect(await focusedRowTitle(page)).toBe(`商品 ${i}`);
  }
  // Enter removes that row; the focus stays on the remove button, now of the next product.
  await page.keyboard.press("Enter");
  await page.getByText(`${ROWS - 1} 个商品待导入`).waitFor();
  expect(await focusedRowTitle(page)).toBe("商品 41");
  await page.keyboard.press("Shift+Tab");
  expect(await focusedRowTitle(page)).toBe("商品 39");
  expect(await drawn()).toBeLessThan(100);

  // The end of the list: its last rows drawn, still only those in view.
  await page.evaluate(() => {
    const list = document.querySelector('[data-testid="preview-list"]') as HTMLElement;
    let scroller: HTMLElement | null = list.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    (scroller ?? document.scrollingElement!).scrollTop = 1e9;
  });
  await page.getByTestId("preview-row").filter({ hasText: `商品 ${ROWS - 1}` }).waitFor();
  expect(await drawn()).toBeLessThan(100);
  expect(images.size).toBeLessThan(200);

  await page.getByTestId("confirm-import-btn").click();
  await page.getByTestId("import-result").getByText("成功导入").waitFor();
  const [execute] = await siteService().requests({ method: "POST", path: "/api/admin/import/execute" });
  const titles = (execute.body as { products: Array<{ title: string }> }).products.map((p) => p.title);
  expect(titles).toHaveLength(ROWS - 1);
  expect(titles.slice(38, 41)).toEqual(["商品 38", "商品 39", "商品 41"]);
  await context.close();
}, 300_000);
