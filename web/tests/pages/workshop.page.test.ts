// The template workshop console on its test page, against the fake site service:
// brush repair on a real canvas, drawing the mark box, uploading scans.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { lineArtPng } from "../fakes/site/png";
import { workshopTemplateFixture } from "../fakes/site/routes/workshop";
import type { Json } from "../fakes/site/state";
import type { LoggedSiteRequest, MultipartPart } from "../fakes/site/server";
import { appUrl, newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach, siteRequestsUntil as requestsUntil } from "./site-waits";

const browser = usePageBrowser();
const SITE = "site_1";

const keepContext = closeContextAfterEach();

async function openWorkshop(lang = "zh-CN"): Promise<Page> {
  const context = keepContext(await newAppContext(browser(), { noHost: true }));
  const page = await context.newPage();
  await page.goto(appUrl(`/tests/pages/workshop-harness/index.html?site=${SITE}&lang=${lang}`));
  await page.getByTestId("template-workshop-console").waitFor();
  return page;
}

const isAction = (name: string) => (r: LoggedSiteRequest) =>
  r.method === "POST" && r.path.endsWith("/actions") && (r.body as Json | null)?.action === name;

describe("template workshop", () => {
  it("repairs a master with the brush and sends the uploaded PNG with the repair action", async () => {
    await siteService().seed({ workshopTemplates: [workshopTemplateFixture(7, SITE, { title: "Fern plate" })] });
    const page = await openWorkshop();
    await page.getByTestId("compare-view").waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid="compare-view"] img')].every((i) => (i as HTMLImageElement).naturalWidth > 0));
    await screenshot(page, "workshop-master-review");
    await page.getByRole("button", { name: "画笔修补" }).click();
    const surface = page.locator('[data-testid="repair-surface"][data-ready="true"]');
    await surface.waitFor();
    const box = (await surface.boundingBox())!;
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.6, { steps: 5 });
    // Pointer capture keeps the stroke going past the canvas edge.
    await page.mouse.move(box.x + box.width + 40, box.y + box.height * 0.6, { steps: 5 });
    await page.mouse.up();
    const inked = await surface.evaluate((canvas: HTMLCanvasElement) => {
      const data = canvas.getContext("2d")!.getImageData(Math.round(canvas.width * 0.35), Math.round(canvas.height * 0.55), 1, 1).data;
      return [data[0], data[1], data[2]];
    });
    expect(inked).toEqual([0, 0, 0]);
    await page.getByRole("button", { name: "撤销" }).waitFor();
    await screenshot(page, "workshop-repair");
    await page.getByRole("button", { name: "提交修补并重跑" }).click();

    const [repair] = await requestsUntil(isAction("repair"));
    const [upload] = (await siteService().requests()).filter((r) => r.path === "/api/admin/commerce/uploads");
    const [part] = (upload.body as { parts: MultipartPart[] }).parts;
    expect(part).toMatchObject({ name: "files", filename: "repair-7.png", contentType: "image/png" });
    expect(part.text.slice(1, 4)).toBe("PNG");
    const uploaded = (await siteService().state()).uploads[0];
    expect(repair.path).toBe("/api/admin/kpf/templates/7/actions");
    expect(repair.body).toEqual({ action: "repair", artifact_key: uploaded.url });
  });

  it("shows no preview, not a dead canvas, when the master cannot be loaded", async () => {
    await siteService().seed({ workshopTemplates: [workshopTemplateFixture(8, SITE, { master_key: "missing/8.png" })] });
    const page = await openWorkshop("en");
    await page.getByTestId("compare-view").getByText("No image available for this stage.").waitFor();
    await page.getByRole("button", { name: "Brush repair" }).click();
    await page.getByTestId("repair-canvas").getByText("No image available for this stage.").waitFor();
    expect(await page.getByRole("button", { name: "Submit repair and rerun" }).isDisabled()).toBe(true);
  });

  it("draws the workshop mark's box: a small one sends nothing, a larger one is sent in canvas units", async () => {
    const canvas = { w: 1200, h: 900 };
    await siteService().seed({
      workshopTemplates: [
        workshopTemplateFixture(5, SITE, { status: "active", region_json: { canvas, regions: [] }, mark_bbox: { x: 40, y: 40, w: 120, h: 80 } }),
      ],
    });
    const page = await openWorkshop("en");
    await page.getByRole("tab", { name: "Template library" }).click();
    await page.getByRole("option", { name: /Plate 5/ }).click();
    await page.getByTestId("mark-stored").waitFor();
    await page.getByRole("button", { name: "Mark box" }).click();
    const overlay = page.locator('[data-testid="mark-overlay"][data-marking="true"]');
    const box = (await overlay.boundingBox())!;
    const px = box.width / canvas.w;
    const drag = async (x: number, y: number, w: number, h: number) => {
      await page.mouse.move(box.x + x * px, box.y + y * px);
      await page.mouse.down();
      await page.mouse.move(box.x + (x + w) * px, box.y + (y + h) * px, { steps: 4 });
      await page.mouse.up();
    };
    await drag(100, 100, 3.9, 10);
    await overlay.waitFor();
    expect((await siteService().requests()).filter(isAction("set_mark_bbox"))).toEqual([]);
    await drag(300, 200, 240, 160);
    const [sent] = await requestsUntil(isAction("set_mark_bbox"));
    const mark = (sent.body as { mark_bbox: { x: number; y: number; w: number; h: number } }).mark_bbox;
    for (const [got, want] of [[mark.x, 300], [mark.y, 200], [mark.w, 240], [mark.h, 160]]) {
      expect(Number.isInteger(got)).toBe(true);
      expect(Math.abs(got - want)).toBeLessThanOrEqual(2);
    }
    await page.locator('[data-testid="mark-overlay"][data-marking="false"]').waitFor();
    await screenshot(page, "workshop-library");
  });

  it("shows the QC findings over the master and lets a click on a region make it current", async () => {
    const canvas = { w: 400, h: 300 };
    await siteService().seed({
      workshopTemplates: [
        workshopTemplateFixture(11, SITE, {
          status: "review_qc",
          symmetric_order: 4,
          region_json: {
            canvas,
            regions: [
              { id: 1, area_px: 30_000, bbox: [40, 40, 200, 150], polygon: [[40, 40], [240, 40], [240, 190], [40, 190]] },
              { id: 2, area_px: 8_000, bbox: [260, 60, 100, 80] },
              { id: 3, area_px: 2_000, bbox: [280, 200, 60, 50], semantic: "leaf" },
            ],
          },
        }),
      ],
      workshopRevisions: { "11": [{ id: "r1", stage: "qc", action: "flagged", reason: '{"flags":["giant_region","weak_mark"],"margin":0.2}' }] },
    });
    const page = await openWorkshop();
    await page.getByRole("tab", { name: "质检挂旗" }).click();
    await page.getByTestId("giant-region-box").waitFor();
    // The box sits over the image, placed by the region's bbox as shares of the canvas.
    const image = (await page.getByRole("img", { name: "数字母版" }).boundingBox())!;
    const drawn = (await page.getByTestId("giant-region-box").boundingBox())!;
    expect(Math.abs(drawn.x - (image.x + 0.1 * image.width))).toBeLessThan(2);
    expect(Math.abs(drawn.width - 0.5 * image.width)).toBeLessThan(2);
    expect(Math.abs(drawn.height - 0.5 * image.height)).toBeLessThan(2);
    expect(await page.getByTestId("qc-summary").textContent()).toBe("对称阶 4 · 余量 20.0% · 区域 3");
    await page.getByText("旋转对称图案缺少足够强的工坊印记。运行时无法自动裁定方向。").waitFor();
    await screenshot(page, "workshop-qc");

    await page.getByRole("tab", { name: "语义标注" }).click();
    const progress = page.getByTestId("label-progress");
    await progress.waitFor();
    expect(await progress.textContent()).toBe("r1 · 1/3 · 1/3");
    const overlay = (await page.getByTestId("label-overlay").boundingBox())!;
    await page.mouse.click(overlay.x + (310 / canvas.w) * overlay.width, overlay.y + (100 / canvas.h) * overlay.height);
    await expect.poll(() => progress.textContent()).toBe("r2 · 2/3 · 1/3");
    await page.getByRole("button", { name: "sky", exact: true }).click();
    expect(await progress.textContent()).toBe("r3 · 3/3 · 2/3");
    await screenshot(page, "workshop-labels");
  });

  it("uploads two scans into a book as its next pages", async () => {
    await siteService().seed({
      workshopBooks: [{ id: "book_1", site_id: SITE, title: "花园之书", sku: "GB-1" }],
      workshopTemplates: [workshopTemplateFixture(1, SITE, { book_id: "book_1", status: "active" })],
    });
    const page = await openWorkshop();
    await page.getByRole("tab", { name: "书册" }).click();
    const row = page.getByTestId("book-row-book_1");
    await row.getByText("花园之书").waitFor();
    const png = lineArtPng(60, 40);
    await page.getByTestId("scan-input-book_1").setInputFiles([
      { name: "fern.01.png", mimeType: "image/png", buffer: png },
      { name: "moss.png", mimeType: "image/png", buffer: png },
    ]);
    const created = await requestsUntil((r) => r.method === "POST" && r.path === "/api/admin/kpf/templates", 2);
    expect(created.map((r) => [(r.body as Json).page_no, (r.body as Json).title])).toEqual([
      [2, "fern.01"],
      [3, "moss"],
    ]);
    await row.getByText("3", { exact: true }).waitFor();
    await screenshot(page, "workshop-books");
    await page.getByRole("tab", { name: "素材库" }).click();
    await page.getByRole("tab", { name: "色卡批次" }).click();
    await page.getByLabel("L* 50").waitFor();
    await screenshot(page, "workshop-assets");
  });
});
