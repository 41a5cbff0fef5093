// The page editor and the extension marketplace in the real program (WebKitGTK), at the
// window's default size and at its smallest (900 × 560): each screen shows its parts, and with
// KORVEX_SCREENSHOTS=<folder> a picture of the screen is written there to look at.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { captureScreen, signIn, has, settle } from "./webdriver.mjs";
import { enterSection, enterSite, startStandinProgram } from "./standins.mjs";

const SITE = "site_tea";
const count = (css) => `return document.querySelectorAll(${JSON.stringify(css)}).length`;

function seedContent(site) {
  site.seed({
    pages: [
      {
        id: "page_home",
        site_id: SITE,
        slug: "home",
        title: "首页",
        status: "published",
        blocks: [
          { blockType: "hero", heading: "春茶上新", subheading: "明前龙井 · 武夷岩茶" },
          { blockType: "productGrid", heading: "本季精选", limit: 8, columns: "4" },
          { blockType: "reviews", heading: "茶友评价", count: 3 },
          { blockType: "cta", heading: "限时礼盒 8 折" },
        ],
      },
    ],
    extensionCatalogue: [
      {
        id: "ext_copperfen_coloring",
        name: "铜沼填色",
        slug: "copperfen-coloring",
        description: "填色艺术扩展：藏品、馆藏墙与颜料柜区块",
        publisher: "Copperfen Studio",
        version: "1.4.0",
        category: "marketing",
        icon: "Palette",
        status: "published",
        permissions: { rbacScopes: ["pages:write", "media:read"] },
        compatibility: { targets: ["storefront", "admin"] },
        admin_resources: [{ type: "domainApi", ref: "kpf-template-workshop", status: "active" }],
        app_blocks: ["piece-embed", "collection-wall"],
      },
      {
        id: "ext_seo",
        name: "搜索优化助手",
        slug: "seo-helper",
        description: "站点地图、结构化数据与元标签检查",
        publisher: "KorVEX Labs",
        version: "2.1.0",
        category: "seo",
        icon: "MagnifyingGlass",
        status: "published",
        permissions: { rbacScopes: ["seo:write"] },
        compatibility: { targets: ["storefront"] },
      },
      {
        id: "ext_mail",
        name: "邮件营销",
        slug: "mail-campaigns",
        description: "订单后续与节日群发",
        publisher: "Mailwise",
        version: "0.9.3",
        category: "marketing",
        icon: "EnvelopeSimple",
        status: "beta",
      },
    ],
    // The installs below decide which extensions are active (not the demo's settings entries).
    extensionSettings: {},
    extensionInstalls: {
      [SITE]: {
        ext_copperfen_coloring: { install_status: "active", installed_at: "2026-02-01T08:00:00.000Z", enabled_at: "2026-02-01T08:00:00.000Z", disabled_at: null, last_error: null },
        ext_mail: { install_status: "failed", installed_at: "2026-03-01T08:00:00.000Z", enabled_at: null, disabled_at: null, last_error: "发信域名未验证" },
      },
    },
  });
}

test("the page editor and the marketplace in the real program, at the default and the smallest window", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const shots = process.env.KORVEX_SCREENSHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  const run = await startStandinProgram({ signIn: false });
  try {
    const { app, standins } = run;
    seedContent(standins.site);
    await signIn(app, standins.user);
    await enterSite(app);

    for (const size of [null, { width: 900, height: 560 }]) {
      if (size) await app.setWindowRect(size);
      const suffix = size ? "-minimum" : "";

      await enterSection(app, "editor");
      await app.waitFor(has('[data-testid="canvas-block-cta"]'), { timeoutMs: 60_000 });
      assert.equal(await app.execute(count('[data-testid^="canvas-block-"]')), 4);
      assert.equal(await app.execute(count('[data-testid^="block-library-ext_copperfen_coloring:"]')), 7);
      const iframe = await app.execute(`return document.querySelector('[data-testid="editor-preview-iframe"]').getAttribute("src")`);
      assert.equal(iframe, `${standins.urls.site}/home?preview=1&v=0&site=xinghe-tea`);
      await app.click(await app.findElement('[data-testid="canvas-block-hero"] button'));
      await app.waitFor(has('[data-testid="block-edit-panel"]'));
      await settle(app);
      if (shots) captureScreen(join(shots, `webkit-page-editor${suffix}.png`));

      await enterSection(app, "marketplace");
      await app.waitFor(has('[data-testid="marketplace-row-ext_mail"]'), { timeoutMs: 60_000 });
      const failed = await app.execute(`return document.querySelector('[data-testid="marketplace-row-ext_mail"]').textContent`);
      assert.match(failed, /失败/);
      assert.match(failed, /重试/);
      assert.match(failed, /发信域名未验证/);
      await settle(app);
      if (shots) captureScreen(join(shots, `webkit-marketplace${suffix}.png`));
    }
  } finally {
    await run.close();
  }
});
