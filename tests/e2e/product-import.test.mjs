// A big CSV import in the real program (WebKitGTK) against the stand-ins: the preview's request is
// made in the import's worker (a worker from the korvex:// scheme, not the page itself), its
// products reach the page in steps between which the page answers, the preview is right, and the
// import sends every product unchanged.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { has } from "./webdriver.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";

const ROWS = 20_000;
// One cell of a million characters, in the first product.
const CELL = "长".repeat(1_000_000);

function writeCsv(folder) {
  const lines = ["title,sku,price,description"];
  for (let i = 1; i <= ROWS; i++) lines.push(`商品 ${i},SKU-${i},${(10 + (i % 90)).toFixed(2)},${i === 1 ? CELL : `第 ${i} 款`}`);
  const file = join(folder, "goods.csv");
  writeFileSync(file, `${lines.join("\n")}\n`);
  return file;
}

// Holds the page's third request for more of a preview's products until `__sliceHeld()`.
const HOLD_THIRD_SLICE = `
  const post = Worker.prototype.postMessage;
  let asked = 0;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.type === "next" && ++asked === 3) {
      window.__sliceHeld = () => post.call(this, message, ...rest);
      return;
    }
    return post.call(this, message, ...rest);
  };
  return true;`;

test("a CSV file of 20,000 products is previewed through the import's worker and imported whole, in the real program", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const folder = mkdtempSync(join(tmpdir(), "korvex-e2e-import-"));
  const run = await startStandinProgram();
  try {
    const { app, standins } = run;
    await enterSite(app);
    await enterSection(app, "import");
    await app.type(await app.findElement('[data-testid="csv-file-input"]'), writeCsv(folder));
    await app.waitFor(has('[data-testid="chosen-file"]'), { timeoutMs: 60_000 });
    await app.execute(HOLD_THIRD_SLICE);
    await app.execute(`document.querySelector('[data-testid="parse-preview-btn"]').click(); return true;`);

    // Between two steps: the page answers, shows nothing of the preview yet, and still makes it.
    await app.waitFor("return !!window.__sliceHeld || !!document.querySelector('[data-testid=\"preview-count\"]')", { timeoutMs: 300_000 });
    const between = await app.execute(`return {
      held: !!window.__sliceHeld,
      parsing: document.querySelector('[data-testid="parse-preview-btn"]')?.getAttribute("data-loading"),
      shown: !!document.querySelector('[data-testid="preview-count"], [data-testid="preview-row"]'),
    };`);
    assert.deepEqual(between, { held: true, parsing: "true", shown: false });
    await app.execute("window.__sliceHeld(); return true;");

    await app.waitFor(`return document.querySelector('[data-testid="preview-count"]')?.textContent === "${ROWS} 个商品待导入"`, { timeoutMs: 300_000 });
    // The request was the worker's: the page itself never fetched the preview.
    const pageFetched = await app.execute(`return performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/admin/import/preview")).length;`);
    assert.equal(pageFetched, 0);
    const first = await app.execute(`const row = document.querySelector('[data-testid="preview-row"]');
      return { title: row.querySelector("p").textContent, description: row.querySelector("p.truncate").textContent };`);
    assert.equal(first.title, "商品 1");
    assert.ok(first.description.length <= 500 && CELL.startsWith(first.description), `the row drew ${first.description.length} characters of the cell`);

    await app.execute(`document.querySelector('[data-testid="confirm-import-btn"]').click(); return true;`);
    await app.waitFor(has('[data-testid="import-result"]'), { timeoutMs: 300_000 });
    const execute = standins.site.requests({ method: "POST", path: "/api/admin/import/execute" });
    assert.equal(execute.length, 1);
    const { products, source_type } = execute[0].body;
    assert.equal(source_type, "csv");
    assert.equal(products.length, ROWS);
    assert.equal(products[0].description, CELL);
    assert.deepEqual(products.slice(-2).map((p) => p.title), [`商品 ${ROWS - 1}`, `商品 ${ROWS}`]);
  } finally {
    await run.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
