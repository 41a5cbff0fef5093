// The page editor keeps what a page holds when it is stored in another shape than a list of blocks.
// (a) A page whose `blocks` came as a JSON text (a service storing the list as a string) is read as
//     the list, and 发布 writes the blocks back, never `blocks: []`.
// (b) A page whose `blocks` is an object keyed by position: the same.
// (c) A 富文本 block stored with bold text and a link is written back as stored when another block
//     is edited.
// In Chromium against the fake site service.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import type { Json } from "../fakes/site/state";
import { openSignedIn, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach, siteRequestsUntil } from "./site-waits";

const browser = usePageBrowser();
const SITE = "site_1";
const keepContext = closeContextAfterEach();

const homePage = (blocks: unknown) => ({ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks });

async function openEditor(): Promise<Page> {
  const { context, page } = await openSignedIn(browser(), {});
  keepContext(context);
  await page.getByTestId("site-manage-btn").first().click();
  await page.locator('[data-workspace="editor"]').first().click();
  return page;
}

const stored = [{ blockType: "hero", heading: "春茶上新" }, { blockType: "lead", text: "Hello" }];

describe("page editor: stored blocks it reads or keeps", () => {
  it.each([
    ["blocks as a JSON text", JSON.stringify(stored)],
    ["blocks as an object keyed by position", { "0": stored[0], "1": stored[1] }],
  ])("%s: the canvas shows the blocks, and a save writes them back", async (name, blocks) => {
    await siteService().seed({ sites: [siteFixture(1)], pages: [homePage(blocks)] });
    const page = await openEditor();
    await page.getByTestId("canvas-drop-zone").waitFor();
    await page.getByTestId("editor-publish-btn").waitFor();
    await page.getByTestId("canvas-block-lead").waitFor();
    const cards = await page.locator('[data-testid^="canvas-block-"]').count();
    await screenshot(page, `editor-stored-blocks-${name.length}`);
    expect(cards).toBe(2);
    await page.getByTestId("editor-publish-btn").click();
    const [save] = await siteRequestsUntil((r) => r.method === "PATCH" && r.path === "/api/admin/pages/page_1");
    expect((save.body as Json).blocks).toEqual(stored);
  });

  it("a 富文本 block's bold and link survive a save of another block", async () => {
    const text = (t: string, format = 0) => ({ type: "text", version: 1, text: t, format, mode: "normal", style: "", detail: 0 });
    const content = {
      root: {
        type: "root", version: 1, direction: null, format: "", indent: 0,
        children: [
          { type: "paragraph", version: 1, direction: null, format: "", indent: 0, children: [
            text("普通 "),
            text("加粗", 1),
            { type: "link", version: 1, url: "https://tea.example/spring", children: [text("春茶")] },
          ] },
        ],
      },
    };
    await siteService().seed({ sites: [siteFixture(1)], pages: [homePage([{ blockType: "richText", content }, { blockType: "lead", text: "Hello" }])] });
    const page = await openEditor();
    const lead = page.getByTestId("canvas-block-lead");
    await lead.waitFor();
    await lead.click();
    await page.getByTestId("block-edit-panel").getByLabel("导语").fill("Hello again");
    const [save] = await siteRequestsUntil((r) => r.method === "PATCH" && JSON.stringify(r.body).includes("Hello again"));
    const saved = JSON.stringify((save.body as { blocks: Json[] }).blocks[0]);
    expect(saved).toContain('"format":1');
    expect(saved).toContain("https://tea.example/spring");
  });
});
