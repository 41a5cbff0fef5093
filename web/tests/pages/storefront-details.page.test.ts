// Small things a merchant sees, checked as Chromium draws them: a template picture that cannot
// be loaded gives way to the placeholder, and the CSV column help's pairs line up.

import { expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

it("shows a template whose picture cannot be loaded with its placeholder, not the broken-image glyph", async () => {
  await siteService().seed({
    templates: [
      { id: "tpl_broken", name: "Solvane", category: "home", description: "图片丢失的模板", thumbnail: { url: `${siteService().url}/no/such/picture.png` } },
    ],
  });
  const { context, page } = await openStorefront(browser());
  keep(context);
  await page.getByTestId("dashboard-empty").getByTestId("new-site-btn").click();
  const card = page.getByTestId("template-card");
  await card.getByTestId("template-placeholder").waitFor();
  expect(await card.locator("img").count()).toBe(0);
  expect(await card.getByTestId("template-category").textContent()).toBe("美妆");
  await screenshot(page, "details-template-placeholder");
});

it("lines up the CSV column help: one typeface, each pair on one line", async () => {
  await siteService().seed({ sites: [siteFixture(1)] });
  const { context, page } = await openStorefront(browser());
  keep(context);
  await page.getByTestId("site-card").getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="import"]').click();
  await page.getByTestId("import-source-csv").click();
  const help = page.getByTestId("csv-column-help");
  await help.waitFor();
  const rows = await help.evaluate((list) =>
    [...list.querySelectorAll("dt")].map((term) => {
      const meaning = term.nextElementSibling as HTMLElement;
      const [a, b] = [term.getBoundingClientRect(), meaning.getBoundingClientRect()];
      return { term: term.textContent, top: Math.abs(a.top - b.top), bottom: Math.abs(a.bottom - b.bottom), same: getComputedStyle(term).fontFamily === getComputedStyle(meaning).fontFamily };
    }),
  );
  expect(rows.map((row) => row.term)).toEqual(["title / name / 商品名称", "sku", "price / 价格", "description / 描述", "images / image_url / 图片", "category / 分类"]);
  for (const row of rows) {
    expect(row.same).toBe(true);
    expect(row.top).toBeLessThan(1);
    expect(row.bottom).toBeLessThan(1);
  }
  await screenshot(page, "details-csv-help");
});
