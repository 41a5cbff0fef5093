// Big imports: the preview of a file of tens of thousands of products (one cell of megabytes among
// them) is right and made away from the page's thread, which answers between its steps; the rows
// out of view cost nothing, and the keyboard still walks and removes rows one by one; a parse whose
// input changed, or whose screen was left, never shows over a newer one; long lists of warnings
// and errors are drawn a screen at a time.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { siteRequestsUntil } from "./site-waits";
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

// ---- Files of the columns the fake service reads (title, sku, price, description, images).

const folder = mkdtempSync(join(tmpdir(), "korvex-import-page-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const DESCRIPTION = "手工采摘，低温慢焙，茶汤清澈明亮，回甘明显";

/** A CSV file of `rows` products; the first product's description is `firstCell` when given. */
function csvFile(name: string, rows: number, firstCell?: string): string {
  const lines = ["title,sku,price,description,images"];
  for (let i = 1; i <= rows; i++) {
    const description = i === 1 && firstCell !== undefined ? firstCell : `${DESCRIPTION}第 ${i} 款`;
    lines.push(`${name} ${i},SKU-${i},${(10 + (i % 90)).toFixed(2)},${description},http://images.test/p/${i}.png`);
  }
  const file = join(folder, `${name}-${rows}.csv`);
  writeFileSync(file, `${lines.join("\n")}\n`);
  return file;
}

async function openImport(page: Page) {
  await page.route("http://images.test/**", (route) => route.fulfill({ contentType: "image/png", body: PNG }));
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator('[data-workspace="import"]').click();
  await page.getByTestId("product-import").waitFor();
}

const chooseFile = async (page: Page, file: string) => {
  await page.getByTestId("csv-file-input").setInputFiles(file);
  await page.getByTestId("chosen-file").waitFor();
};

/** Whether the page itself fetched a preview (its resource timing has it; a worker's request is not there). */
const pageFetchedPreview = (page: Page) => page.evaluate(() => performance.getEntriesByType("resource").some((entry) => entry.name.includes("/api/admin/import/preview")));

const rowTitles = (page: Page) => page.getByTestId("preview-row").evaluateAll((rows) => rows.map((row) => row.querySelector("p")?.textContent ?? ""));

/**
 * In the page: notes every text of more than a MiB that the page's own thread reads from a reply
 * or parses as JSON, and holds the page's third request for the next products of a preview until
 * the test lets it go (`__sliceHeld`), so that the test finds the page between two steps of the
 * making.
 */
function watchThePage() {
  const w = window as unknown as { __bigReads: string[]; __sliceHeld?: () => void };
  w.__bigReads = [];
  const note = (what: string, size: number) => {
    if (size > 1024 * 1024) w.__bigReads.push(`${what} of ${size}`);
  };
  const parse = JSON.parse;
  JSON.parse = function (text: string, reviver?: (this: unknown, key: string, value: unknown) => unknown) {
    note("JSON.parse", String(text).length);
    return parse.call(this, text, reviver);
  };
  const reads = { text: Response.prototype.text, json: Response.prototype.json, arrayBuffer: Response.prototype.arrayBuffer, blob: Response.prototype.blob };
  Response.prototype.text = async function () {
    const text = await reads.text.call(this);
    note(`text() of ${this.url}`, text.length);
    return text;
  };
  for (const name of ["json", "arrayBuffer", "blob"] as const) {
    (Response.prototype as unknown as Record<string, () => Promise<unknown>>)[name] = async function (this: Response) {
      note(`${name}() of ${this.url}`, Number(this.headers.get("content-length") ?? 0));
      return (reads[name] as () => Promise<unknown>).call(this);
    };
  }
  const post = Worker.prototype.postMessage;
  let asked = 0;
  Worker.prototype.postMessage = function (this: Worker, message: unknown, ...rest: unknown[]) {
    if ((message as { type?: string } | null)?.type === "next" && ++asked === 3) {
      w.__sliceHeld = () => (post as (...args: unknown[]) => void).call(this, message, ...rest);
      return;
    }
    return (post as (...args: unknown[]) => void).call(this, message, ...rest);
  } as typeof Worker.prototype.postMessage;
}

const BIG_ROWS = 50_000;
// One cell of 4 MiB of Chinese text (12 MiB of the file's bytes), in the first product.
const BIG_CELL = "长".repeat(4 * 1024 * 1024);

describe("a big file", () => {
  it("is previewed right, away from the page's thread, which answers between the steps; the import sends every product unchanged", async () => {
    const file = csvFile("商品", BIG_ROWS, BIG_CELL);
    await siteService().seed({ sites: [siteFixture(1)] });
    const context = await newAppContext(browser());
    await context.addInitScript(watchThePage);
    const { page } = await openStorefront(browser(), { context, viewport: { width: 1280, height: 800 } });
    await openImport(page);
    await chooseFile(page, file);
    await page.getByTestId("parse-preview-btn").click();

    // Between two steps of the making: the page answers, nothing of the preview shows yet and
    // there is nothing to import.
    await page.waitForFunction(() => (window as unknown as { __sliceHeld?: unknown }).__sliceHeld !== undefined || !!document.querySelector('[data-testid="preview-count"]'));
    const between = await page.evaluate(() => ({
      held: (window as unknown as { __sliceHeld?: unknown }).__sliceHeld !== undefined,
      parsing: document.querySelector('[data-testid="parse-preview-btn"]')?.getAttribute("data-loading"),
      rows: document.querySelectorAll('[data-testid="preview-row"]').length,
      importable: !!document.querySelector('[data-testid="confirm-import-btn"], [data-testid="preview-count"]'),
    }));
    expect(between).toEqual({ held: true, parsing: "true", rows: 0, importable: false });
    await page.evaluate(() => (window as unknown as { __sliceHeld: () => void }).__sliceHeld());

    await page.getByText(`${BIG_ROWS} 个商品待导入`).waitFor();
    expect(await page.evaluate(() => (window as unknown as { __bigReads: string[] }).__bigReads)).toEqual([]);
    expect(await pageFetchedPreview(page)).toBe(false);
    // The first row: its cell of megabytes drawn only as far as the row shows it.
    const first = page.getByTestId("preview-row").first();
    expect(await first.locator("p").first().textContent()).toBe("商品 1");
    const shown = (await first.locator("p.truncate").textContent()) ?? "";
    expect(shown.length).toBeLessThanOrEqual(500);
    expect(BIG_CELL.startsWith(shown)).toBe(true);
    expect(await first.textContent()).toContain("$11.00");
    await screenshot(page, "import-preview-big-file");
    // The last rows, in order.
    await page.evaluate(() => {
      const list = document.querySelector('[data-testid="preview-list"]') as HTMLElement;
      let scroller: HTMLElement | null = list.parentElement;
      while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      (scroller ?? document.scrollingElement!).scrollTop = 1e9;
    });
    await page.getByTestId("preview-row").filter({ hasText: `商品 ${BIG_ROWS}` }).waitFor();
    const titles = await rowTitles(page);
    expect(titles.slice(-3)).toEqual([`商品 ${BIG_ROWS - 2}`, `商品 ${BIG_ROWS - 1}`, `商品 ${BIG_ROWS}`]);

    await page.getByTestId("preview-row").filter({ hasText: `商品 ${BIG_ROWS - 1}` }).getByRole("button", { name: "移除" }).click();
    await page.getByText(`${BIG_ROWS - 1} 个商品待导入`).waitFor();
    await page.getByTestId("confirm-import-btn").click();
    await page.getByTestId("import-result").getByText("成功导入").waitFor();
    const [execute] = await siteService().requests({ method: "POST", path: "/api/admin/import/execute" });
    const body = execute.body as { products: Array<{ title: string; description: string; external_id: string }>; source_type: string };
    expect(body.source_type).toBe("csv");
    expect(body.products).toHaveLength(BIG_ROWS - 1);
    expect(body.products[0].description).toBe(BIG_CELL);
    expect(body.products.slice(-2).map((p) => p.title)).toEqual([`商品 ${BIG_ROWS - 2}`, `商品 ${BIG_ROWS}`]);
    expect(body.products.every((p, i) => p.external_id === `SKU-${i < BIG_ROWS - 2 ? i + 1 : i + 2}`)).toBe(true);
    expect(await page.evaluate(() => (window as unknown as { __bigReads: string[] }).__bigReads)).toEqual([]);
    await context.close();
  }, 300_000);
});

// ---- What is in flight while a preview is being made.

const SUPERSEDING: Array<[string, (page: Page) => Promise<void>]> = [
  ["another file is chosen", (page) => chooseFile(page, csvFile("新文件", 2))],
  [
    "the source is switched and back",
    async (page) => {
      await page.getByTestId("import-source-amazon").click();
      await page.getByTestId("import-source-csv").click();
      await chooseFile(page, csvFile("新文件", 2));
    },
  ],
  [
    "the screen is left and opened again",
    async (page) => {
      await page.locator('[data-workspace="products"]').click();
      await page.getByTestId("products-page").waitFor();
      await page.locator('[data-workspace="import"]').click();
      await chooseFile(page, csvFile("新文件", 2));
    },
  ],
];

describe("a parse under way", () => {
  it.each(SUPERSEDING)("never shows over a newer one when %s", async (_name, supersede) => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const { context, page } = await openStorefront(browser());
    await openImport(page);
    const held = await siteService().hold({ method: "POST", path: "/api/admin/import/preview" });
    await chooseFile(page, csvFile("旧文件", 3));
    await page.getByTestId("parse-preview-btn").click();
    await held.reached();

    await supersede(page);
    // The newer parse can start while the older one still waits for its reply.
    const button = page.getByTestId("parse-preview-btn");
    expect(await button.getAttribute("data-loading")).toBeNull();
    await button.click();
    await siteRequestsUntil((r) => r.path === "/api/admin/import/preview", 2);
    await held.release();

    await page.getByText("2 个商品待导入").waitFor();
    expect(await rowTitles(page)).toEqual(["新文件 1", "新文件 2"]);
    // Both replies have come; the older one is nowhere.
    await page.getByTestId("confirm-import-btn").click();
    await page.getByTestId("import-result").waitFor();
    const [execute] = await siteService().requests({ method: "POST", path: "/api/admin/import/execute" });
    expect((execute.body as { products: Array<{ title: string }> }).products.map((p) => p.title)).toEqual(["新文件 1", "新文件 2"]);
    await context.close();
  });

  it("keeps the preview being imported: no way back and no removal until the service answers", async () => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const { context, page } = await openStorefront(browser());
    await openImport(page);
    await chooseFile(page, csvFile("商品", 3));
    await page.getByTestId("parse-preview-btn").click();
    await page.getByText("3 个商品待导入").waitFor();
    const held = await siteService().hold({ method: "POST", path: "/api/admin/import/execute" });
    await page.getByTestId("confirm-import-btn").click();
    await held.reached();
    expect(await page.getByRole("button", { name: "返回" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "移除" }).evaluateAll((buttons) => buttons.every((b) => (b as HTMLButtonElement).disabled))).toBe(true);
    await held.release();
    await page.getByTestId("import-result").getByText("成功导入").waitFor();
    await context.close();
  });
});

// ---- What can fail on the way: the service's own words, or ours; an import that failed keeps its preview.

const FAILURES: Array<[string, { method: string; path: string; status: number; body?: unknown; raw?: string; contentType?: string }, string]> = [
  ["a refused file", { method: "POST", path: "/api/admin/import/preview", status: 422, body: { error: "文件第 3 行缺少标题" } }, "文件第 3 行缺少标题"],
  ["a refusal with a message only", { method: "POST", path: "/api/admin/import/preview", status: 400, body: { message: "文件编码无法识别" } }, "文件编码无法识别"],
  ["a refusal whose body is not JSON", { method: "POST", path: "/api/admin/import/preview", status: 502, raw: "<html>网关错误</html>", contentType: "text/html" }, "预览失败"],
  ["a refusal without words", { method: "POST", path: "/api/admin/import/preview", status: 500, body: {} }, "预览失败"],
  ["a reply that is not JSON", { method: "POST", path: "/api/admin/import/preview", status: 200, raw: "<html>网关超时</html>", contentType: "text/html" }, "预览失败"],
];

describe("a preview that fails", () => {
  it.each(FAILURES)("says so for %s and shows no preview", async (_name, failure, text) => {
    await siteService().seed({ sites: [siteFixture(1)] });
    await siteService().fail({ ...failure, times: 1 });
    const { context, page } = await openStorefront(browser());
    await openImport(page);
    await chooseFile(page, csvFile("商品", 3));
    await page.getByTestId("parse-preview-btn").click();
    await page.getByTestId("import-warnings").getByText(text, { exact: true }).waitFor();
    expect(await page.getByTestId("preview-count").count()).toBe(0);
    // The next try goes through.
    await page.getByTestId("parse-preview-btn").click();
    await page.getByText("3 个商品待导入").waitFor();
    await context.close();
  });

  it("is made by the page itself where the worker's script cannot be loaded", async () => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const { context, page } = await openStorefront(browser());
    await page.route(/\/import-worker[^/]*\.js/, (route) => route.fulfill({ status: 404, body: "" }));
    await openImport(page);
    await chooseFile(page, csvFile("商品", 3));
    await page.getByTestId("parse-preview-btn").click();
    await page.getByText("3 个商品待导入").waitFor();
    expect(await rowTitles(page)).toEqual(["商品 1", "商品 2", "商品 3"]);
    expect(await pageFetchedPreview(page)).toBe(true);
    await page.getByTestId("confirm-import-btn").click();
    await page.getByTestId("import-result").getByText("成功导入").waitFor();
    await context.close();
  });

  it("keeps the preview of an import that failed, with the service's words, and imports it on the next try", async () => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const { context, page } = await openStorefront(browser());
    await openImport(page);
    await chooseFile(page, csvFile("商品", 3));
    await page.getByTestId("parse-preview-btn").click();
    await page.getByText("3 个商品待导入").waitFor();
    await siteService().fail({ method: "POST", path: "/api/admin/import/execute", status: 500, body: { error: "站点商品库暂不可用" }, times: 1 });
    await page.getByTestId("confirm-import-btn").click();
    await page.getByTestId("import-warnings").getByText("站点商品库暂不可用", { exact: true }).waitFor();
    expect(await rowTitles(page)).toEqual(["商品 1", "商品 2", "商品 3"]);
    await page.getByTestId("confirm-import-btn").click();
    await page.getByTestId("import-result").getByText("成功导入").waitFor();
    expect(await siteService().requests({ method: "POST", path: "/api/admin/import/execute" })).toHaveLength(2);
    await context.close();
  });
});

// ---- Long lists of lines: a file whose every row the service could not read, an import whose every product failed.

describe("long lists", () => {
  const LINES = 20_000;
  it.each([
    [1280, 800],
    [900, 560],
  ])("draw a screen of warnings and errors at a time at %i × %i, and every line can be scrolled to", async (width, height) => {
    const warnings = Array.from({ length: LINES }, (_, i) => `第 ${i + 2} 行缺少标题，已跳过`);
    await siteService().seed({
      sites: [siteFixture(1)],
      importPreviews: { csv: { products: [], warnings } },
    });
    const { context, page } = await openStorefront(browser(), { viewport: { width, height } });
    await openImport(page);
    await chooseFile(page, csvFile("商品", 1));
    await page.getByTestId("parse-preview-btn").click();
    const box = page.getByTestId("import-warnings");
    await box.getByText("第 2 行缺少标题，已跳过").waitFor();
    expect(await box.locator("li").count()).toBeLessThan(100);
    // The box scrolls on its own, from the keyboard too, down to the view's own last line.
    const list = box.getByRole("region", { name: "导入提示" });
    await list.focus();
    await page.keyboard.press("End");
    await box.getByText("未找到可导入的商品").waitFor();
    expect(await box.locator("li").count()).toBeLessThan(100);
    await screenshot(page, `import-warnings-${width}x${height}`);

    const errors = Array.from({ length: LINES }, (_, i) => `商品 ${i + 1}: SKU 已存在`);
    await siteService().seed({
      importPreviews: { csv: { products: [{ title: "白茶", source_type: "csv", images: [], variants: [] }], warnings: [] } },
      importResult: { message: "导入完成", created: 0, failed: LINES, errors },
    });
    await page.getByTestId("parse-preview-btn").click();
    await page.getByTestId("confirm-import-btn").click();
    const result = page.getByTestId("import-result");
    await result.getByText("商品 1: SKU 已存在").waitFor();
    expect(await result.locator("li").count()).toBeLessThan(100);
    await result.getByRole("region", { name: "错误详情" }).focus();
    await page.keyboard.press("End");
    await result.getByText(`商品 ${LINES}: SKU 已存在`).waitFor();
    await screenshot(page, `import-errors-${width}x${height}`);
    await context.close();
  });
});
