// A big import's reply is never parsed on the page's thread: a 500 whose body lists every product's
// error (tens of MB) is read in the import's worker, which posts only the service's message; a 200
// with an error line per product comes as the parsed reply. The check: no JSON.parse of more than
// 1 MB on the page's thread.

import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { newAppContext, siteService, usePageBrowser } from "./harness";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();

function watchThePage() {
  const w = window as unknown as { __bigReads: string[]; __longest: number };
  w.__bigReads = [];
  w.__longest = 0;
  const parse = JSON.parse;
  JSON.parse = function (text: string, reviver?: (this: unknown, key: string, value: unknown) => unknown) {
    if (String(text).length > 1024 * 1024) w.__bigReads.push(`JSON.parse of ${String(text).length}`);
    return parse.call(this, text, reviver);
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) w.__longest = Math.max(w.__longest, entry.duration);
  }).observe({ type: "longtask", buffered: true });
}

const product = (i: number) => ({ title: `商品 ${i}`, description: "d", source_type: "csv", external_id: `SKU-${i}`, images: [], variants: [{ sku: `SKU-${i}`, price: { amount: 1000, currency: "usd" } }] });
const ERRORS = Array.from({ length: 200_000 }, (_, i) => `第 ${i + 1} 个商品：SKU-${i + 1} 的价格不是数字，已跳过这一行，请在表格中改正后再导入`);

async function toPreview(page: Page) {
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="import"]').click();
  await page.getByTestId("product-import").waitFor();
  await page.getByTestId("csv-file-input").setInputFiles({ name: "goods.csv", mimeType: "text/csv", buffer: Buffer.from("title,sku,price\n") });
  await page.getByTestId("parse-preview-btn").click();
  await page.getByText("3 个商品待导入").waitFor();
}

it.each([
  ["a 500 whose body lists every product's error", "fail"],
  ["a 200 with an error line per product", "result"],
])("%s: not parsed on the page's thread", async (_name, how) => {
  await siteService().seed({
    sites: [siteFixture(1)],
    importPreviews: { csv: { products: [product(1), product(2), product(3)], warnings: [] } },
    ...(how === "result" ? { importResult: { message: "导入完成", created: 0, failed: ERRORS.length, errors: ERRORS } } : {}),
  });
  if (how === "fail") await siteService().fail({ method: "POST", path: "/api/admin/import/execute", status: 500, body: { message: "导入失败", errors: ERRORS } });
  const context = await newAppContext(browser());
  await context.addInitScript(watchThePage);
  const { page } = await openStorefront(browser(), { context, viewport: { width: 1280, height: 800 } });
  await toPreview(page);
  await page.evaluate(() => ((window as unknown as { __longest: number }).__longest = 0));
  await page.getByTestId("confirm-import-btn").click();
  await page.waitForFunction(() => !!document.querySelector('[data-testid="import-result"]') || /导入失败/.test(document.body.innerText));
  const seen = await page.evaluate(() => ({ bigReads: (window as unknown as { __bigReads: string[] }).__bigReads, longest: (window as unknown as { __longest: number }).__longest }));
  expect(seen.bigReads).toEqual([]);
  await context.close();
}, 300_000);
