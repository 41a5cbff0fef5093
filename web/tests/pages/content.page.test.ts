// The page editor and the extension marketplace in the application, against the fake site service.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { coloringExtensionFixture, EXTENSION_ACTION_TIME, extensionFixture } from "../fakes/site/routes/extensions";
import type { Json } from "../fakes/site/state";
import { core, focusWindow, openSignedIn, screenshot, siteService, usePageBrowser, type OpenOptions } from "./harness";
import { closeContextAfterEach, siteRequestsUntil } from "./site-waits";

const browser = usePageBrowser();
const SITE = "site_1";

const keepContext = closeContextAfterEach();

const homePage = (blocks: Json[]) => ({ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks });

async function openSection(section: "editor" | "marketplace", options: OpenOptions = {}): Promise<Page> {
  const { context, page } = await openSignedIn(browser(), options);
  keepContext(context);
  await page.getByTestId("site-manage-btn").first().click();
  await page.locator(`[data-workspace="${section}"]`).first().click();
  return page;
}

describe("page editor", () => {
  it("drops a library block before the second card, edits it, autosaves, reloads the preview and publishes", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      pages: [homePage([{ blockType: "hero", heading: "Spring" }, { blockType: "lead", text: "Hello" }, { blockType: "reviews" }])],
    });
    const page = await openSection("editor");
    const cards = page.locator('[data-testid^="canvas-block-"]');
    await expect.poll(() => cards.count(), { timeout: 30_000 }).toBe(3);
    const preview = page.getByTestId("editor-preview-iframe");
    expect(await preview.getAttribute("src")).toContain("v=0");

    await page.getByTestId("block-library-cta").dragTo(cards.nth(1));
    await expect.poll(() => cards.evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")))).toEqual([
      "canvas-block-hero",
      "canvas-block-cta",
      "canvas-block-lead",
      "canvas-block-reviews",
    ]);
    const panel = page.getByTestId("block-edit-panel");
    await panel.getByText("CTA 行动区").waitFor();
    await panel.getByLabel("标题").fill("夏季特卖");

    const edited = (r: { method: string; body: unknown }) =>
      r.method === "PATCH" && JSON.stringify(r.body).includes("夏季特卖");
    const [save] = await siteRequestsUntil(edited);
    expect((save.body as { blocks: Json[] }).blocks[1]).toMatchObject({ blockType: "cta", heading: "夏季特卖" });
    await expect.poll(() => preview.getAttribute("src"), { timeout: 30_000 }).not.toContain("v=0");
    // The frame shows the service's rendering of the saved blocks.
    await page.frameLocator('[data-testid="editor-preview-iframe"]').locator('[data-gjs-type="cta"] h2', { hasText: "夏季特卖" }).waitFor();
    expect(await preview.getAttribute("sandbox")).toBe("allow-same-origin allow-scripts");
    await screenshot(page, "page-editor");

    await page.getByTestId("editor-publish-btn").click();
    await page.getByTestId("editor-save-success").waitFor();
    expect(await page.getByTestId("editor-page-status").textContent()).toBe("已发布");
    const writes = (await siteService().requests()).filter((r) => r.method !== "GET" && r.path.startsWith("/api/admin/pages"));
    expect(writes.map((r) => `${r.method} ${r.path}`).slice(-2)).toEqual(["PATCH /api/admin/pages/page_1", "POST /api/admin/pages/page_1/publish"]);
  });

  it("applies a template after the confirming second press", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      pages: [homePage([{ blockType: "hero" }])],
      templates: [
        {
          id: "tpl_story",
          name: "品牌故事页",
          category: "home",
          description: "故事、导语与号召",
          blocks: [
            { id: "x1", blockType: "brandStory", heading: "Our story" },
            { id: "x2", blockType: "kpf-cta", label: "Read", href: "/library" },
          ],
        },
      ],
    });
    const page = await openSection("editor");
    await page.getByTestId("canvas-block-hero").waitFor();
    await page.getByRole("tab", { name: "模板库" }).click();
    const apply = page.getByTestId("template-apply-btn");
    await apply.click();
    await page.getByRole("button", { name: "确认替换?" }).click();
    await page.getByTestId("canvas-block-kpf-cta").waitFor();
    expect(await page.getByTestId("canvas-block-hero").count()).toBe(0);
    const [save] = await siteRequestsUntil((r) => r.method === "PATCH" && r.path === "/api/admin/pages/page_1");
    expect((save.body as { blocks: Json[] }).blocks).toEqual([
      { blockType: "brandStory", heading: "Our story" },
      { blockType: "kpf-cta", label: "Read", href: "/library" },
    ]);
  });

  it("takes no block while the page load has failed, and edits the page once 重新加载 brings it", async () => {
    await siteService().seed({ sites: [siteFixture(1)], pages: [homePage([{ blockType: "hero" }])] });
    await siteService().fail({ method: "GET", path: "/api/admin/pages/:id", status: 500, body: { error: "页面服务不可用" }, times: 1 });
    const page = await openSection("editor");
    const canvas = page.getByRole("region", { name: "画布" });
    await canvas.getByTestId("load-failure-text").getByText("页面服务不可用").waitFor();
    const library = page.getByTestId("block-library-cta");
    const dropZone = page.getByTestId("canvas-drop-zone");
    expect(await library.getAttribute("aria-disabled")).toBe("true");
    expect(await dropZone.isDisabled()).toBe(true);
    await library.dragTo(dropZone, { force: true });
    await library.click({ force: true });
    expect(await page.locator('[data-testid^="canvas-block-"]').count()).toBe(0);
    await screenshot(page, "page-editor-load-failed");

    await canvas.getByRole("button", { name: "重新加载" }).click();
    await page.getByTestId("canvas-block-hero").waitFor();
    expect(await page.getByTestId("load-failure").count()).toBe(0);
    await library.dragTo(dropZone);
    await page.getByTestId("canvas-block-cta").waitFor();
    const [save] = await siteRequestsUntil((r) => r.method === "PATCH" && r.path === "/api/admin/pages/page_1");
    expect((save.body as { blocks: Json[] }).blocks.map((b) => b.blockType)).toEqual(["hero", "cta"]);
  });
});

describe("page editor under a new token", () => {
  it("keeps editing its page when the new token's page list puts another first, and saves only to it", async () => {
    // A session with four minutes left is renewed by every keep-alive (one on window focus).
    await core.config({ tokenTtlSeconds: 240 });
    const springPage = { id: "page_2", site_id: SITE, slug: "spring", title: "春季落地页", status: "published", blocks: [{ blockType: "lead", text: "Spring" }] };
    await siteService().seed({ sites: [siteFixture(1)], pages: [homePage([{ blockType: "hero" }, { blockType: "reviews" }]), springPage] });
    const page = await openSection("editor", { clock: true });
    await page.getByTestId("canvas-block-reviews").waitFor();
    const subtitle = page.getByRole("region", { name: "画布" }).getByText(/ · 首页$/);
    expect(await subtitle.textContent()).toBe("首页 · 首页");

    // The new token's page list is held while a change waits for its autosave.
    await siteService().seed({ pages: [springPage, { ...homePage([{ blockType: "hero" }, { blockType: "reviews" }]), title: "首页（新）" }] });
    const list = await siteService().hold({ method: "GET", path: "/api/admin/pages" });
    await focusWindow(page);
    await list.reached();
    // Paused a little ahead of the page's time (which runs on meanwhile): only timers armed from here on are due later.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 5_000);
    await page.getByTestId("canvas-block-hero").getByRole("button", { name: "删除" }).click();
    await list.release();
    // The page's timers stand still; a millisecond at a time lets the request cache tell its readers
    // of the new list, far from the autosave's 1.2 s.
    await expect
      .poll(
        async () => {
          await page.clock.runFor(1);
          return subtitle.textContent();
        },
        { timeout: 30_000 },
      )
      .toBe("首页（新） · 首页");
    await page.clock.runFor(1200);
    const [autosave] = await siteRequestsUntil((r) => r.method === "PATCH");
    await page.clock.resume();
    expect(autosave.path).toBe("/api/admin/pages/page_1");
    expect((autosave.body as { blocks: Json[] }).blocks.map((b) => b.blockType)).toEqual(["reviews"]);

    await page.getByTestId("editor-save-draft-btn").click();
    const saves = await siteRequestsUntil((r) => r.method === "PATCH", 2);
    expect(saves.map((r) => r.path)).toEqual(["/api/admin/pages/page_1", "/api/admin/pages/page_1"]);
    expect(await page.getByTestId("canvas-block-hero").count()).toBe(0);
    expect((await siteService().requests()).filter((r) => r.path === "/api/admin/pages/page_2")).toEqual([]);
  });
});

describe("page editor, when the site's extension list fails", () => {
  const EXTENSIONS = "/api/admin/stores/:id/extensions";
  const PIECE = "ext_copperfen_coloring:piece-embed";
  // Six blocks, one of the coloring extension (active on the site), stored by its short type.
  const blocks: Json[] = [
    { blockType: "hero", heading: "Spring" },
    { blockType: "lead", text: "Hello" },
    { blockType: "piece-embed", piece_id: "pc_9", layout: { span: 2 } },
    { blockType: "reviews" },
    { blockType: "cta" },
    { blockType: "richText" },
  ];
  const seed = () =>
    siteService().seed({
      sites: [siteFixture(1)],
      pages: [homePage(blocks)],
      extensionCatalogue: [coloringExtensionFixture()],
      extensionInstalls: { [SITE]: { ext_copperfen_coloring: { install_status: "active", installed_at: EXTENSION_ACTION_TIME, enabled_at: EXTENSION_ACTION_TIME, disabled_at: null, last_error: null } } },
    });
  const cardTypes = (page: Page) => page.locator('li[data-testid^="canvas-block-"]').evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")));
  const allCards = ["hero", "lead", "piece-embed", "reviews", "cta", "richText"].map((type) => `canvas-block-${type}`);

  /** Saves a draft and gives the block types the save sent. */
  async function savedTypes(page: Page): Promise<string[]> {
    await page.getByTestId("editor-save-draft-btn").click();
    await page.getByTestId("editor-save-success").waitFor();
    const [save] = await siteService().requests({ method: "PATCH", path: "/api/admin/pages/:id" });
    return (save.body as { blocks: Json[] }).blocks.map((b) => String(b.blockType));
  }

  it.each([
    ["the service's error", { status: 500, body: { error: "扩展服务不可用" } }, "站点扩展列表加载失败：扩展服务不可用"],
    ["an empty 500", { status: 500, raw: "", statusText: "Internal Server Error" }, "站点扩展列表加载失败"],
  ])("on entering the editor (%s): the extension's block stays on the canvas, marked as not loadable with the reason, and is saved", async (_name, answer, says) => {
    await seed();
    await siteService().fail({ method: "GET", path: EXTENSIONS, times: 1, ...answer });
    const page = await openSection("editor");
    const kept = page.getByTestId("canvas-block-piece-embed");
    await kept.waitFor();
    expect(await kept.getAttribute("data-loadable")).toBe("false");
    expect(await kept.getByText("无法加载").isVisible()).toBe(true);
    expect(await kept.getByText(says).isVisible()).toBe(true);
    expect(await cardTypes(page)).toEqual(allCards);
    await screenshot(page, "page-editor-unloadable-block");
    expect(await savedTypes(page)).toEqual(["hero", "lead", "piece-embed", "reviews", "cta", "richText"]);

    await page.getByRole("region", { name: "画布" }).getByTestId("load-retry").click();
    // The block read without the list keeps its stored type, and is the extension's block once the list is in.
    await page.locator('[data-testid="canvas-block-piece-embed"][data-loadable="true"]').waitFor();
    expect(await page.getByTestId("load-failure").count()).toBe(0);
  });

  it("on a renewed token: the list it had stays, so does the block, beside the failure", async () => {
    // A session with four minutes left is renewed by every keep-alive (one on window focus).
    await core.config({ tokenTtlSeconds: 240 });
    await seed();
    const page = await openSection("editor");
    // With the list, the short type reads as the extension's full id.
    const piece = page.getByTestId(`canvas-block-${PIECE}`);
    await page.locator(`[data-testid="canvas-block-${PIECE}"][data-loadable="true"]`).waitFor();
    await siteService().fail({ method: "GET", path: EXTENSIONS, status: 500, body: { error: "扩展服务不可用" }, times: 1 });
    await focusWindow(page);
    await page.getByTestId("load-failure").filter({ hasText: "站点扩展列表加载失败：扩展服务不可用" }).waitFor();
    expect(await cardTypes(page)).toEqual(allCards.map((card) => card.replace("piece-embed", PIECE)));
    expect(await piece.getAttribute("data-loadable")).toBe("true");
    expect(await savedTypes(page)).toEqual(["hero", "lead", PIECE, "reviews", "cta", "richText"]);
  });
});

describe("extension marketplace", () => {
  it("installs the coloring extension, after which the editor offers its blocks", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      pages: [homePage([{ blockType: "hero" }])],
      extensionCatalogue: [coloringExtensionFixture(), extensionFixture(1, { permissions: { rbacScopes: ["seo:write"] } })],
    });
    const page = await openSection("marketplace");
    const row = page.getByTestId("marketplace-row-ext_copperfen_coloring");
    await row.getByText("未安装").waitFor();
    await screenshot(page, "extension-marketplace");
    await row.getByRole("button", { name: "安装" }).click();
    await row.getByText("已启用").waitFor();
    expect(await page.getByText("1 已启用").count()).toBe(1);

    await page.locator('[data-workspace="editor"]').first().click();
    await page.getByTestId("block-library-ext_copperfen_coloring:piece-embed").waitFor();
    expect(await page.locator('[data-testid^="block-library-ext_copperfen_coloring:"]').count()).toBe(7);
  });
});
