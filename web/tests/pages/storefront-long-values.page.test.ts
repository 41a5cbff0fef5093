// Long values never push a storefront screen sideways. At the smallest window (900 × 560: the
// content area beside the shell's rail and below its top bar) the demo's storefront is shown with
// every typed text a few hundred characters long and without a blank (tests/fakes/site/long-values.ts),
// and on every screen:
//   - nothing scrolls sideways but a table's own area (wide tables do so by design, with the
//     row's buttons pinned), and no text runs out of the box that clips it;
//   - no cell of a table that scrolls sideways is wider than a readable column, so a long value
//     moves no other column out of reach;
//   - a text that is cut keeps its whole value for the reader (its title).

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { longText, withLongValues } from "../fakes/site/long-values";
import { workshopTemplateFixture } from "../fakes/site/routes/workshop";
import { appUrl, newAppContext, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

/** The content area beside the shell's 72-pixel rail and below its 56-pixel top bar, at the smallest and the default window. */
const WINDOWS = [
  { window: "900 × 560", width: 900 - 72, height: 560 - 56 },
  { window: "1280 × 800", width: 1280 - 72, height: 800 - 56 },
];
/** The widest a table cell may grow: a column of long text stops well inside the window. */
const WIDEST_CELL = 360;
const MARKER = "LONGVALUELONGVALUE";

const storyExtension = {
  id: "ext_tales",
  displayName: "故事集",
  version: "2.1.0",
  status: "active",
  scope: "site",
  locales: ["zh-CN"],
  defaultLocale: "zh-CN",
  publisher: "Copperfen Studio",
  installed_at: "2025-03-01T08:00:00.000Z",
  enabled_at: "2025-03-02T08:00:00.000Z",
  settingsSchema: { type: "object", properties: { accent: { type: "string", title: "主色" } } },
  admin: {
    summary: "品牌故事与卷册",
    tabs: [{ key: "content", kind: "cms", label: "内容", resources: [{ type: "payloadCollection", ref: "story", key: "stories", label: "故事" }] }],
  },
  values: { settings: { accent: "#5b7a47" } },
};

function longDemo() {
  const demo = demoSiteState();
  return withLongValues({
    ...demo,
    shippingMethods: { site_tea: [{ id: "so_tea_standard", name: "标准配送", price_type: "flat", amount: 1000, currency_code: "usd" }] },
    extensionSettings: { site_tea: [...(demo.extensionSettings?.site_tea ?? []), storyExtension] },
    stories: [
      { id: "st_1", site_id: "site_tea", locale: "zh-CN", title: "铜沼的清晨", slug: "dawn", summary: "", category_key: "tales", volume_key: "v1", status: "published" },
      { id: "st_2", site_id: "site_tea", locale: "zh-CN", title: "雨季", slug: "rain", summary: "", category_key: "tales", volume_key: "v1", status: "draft" },
    ],
  });
}

interface Finding {
  what: string;
  text: string;
  width?: number;
  right?: number;
  limit?: number;
}

/**
 * What pushes the screen sideways: areas other than a table's that scroll sideways, texts that
 * run out of the box that clips them, table cells wider than `widestCell`, and cut texts that do
 * not carry their whole value in a title.
 */
function sidewaysFindings({ widestCell, marker, root: rootSelector }: { widestCell: number; marker: string; root: string }): Finding[] {
  const findings: Finding[] = [];
  const short = (element: Element) => (element.textContent ?? "").trim().slice(0, 40);
  // Shown, and not a part kept for screen readers only (the kit's hidden native select, say).
  const shown = (element: Element) => {
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return false;
    if (!element.checkVisibility({ visibilityProperty: true })) return false;
    for (let up: Element | null = element; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.clip !== "auto" || (style.clipPath !== "none" && style.clipPath !== "")) return false;
      if (up.getBoundingClientRect().width <= 1) return false;
    }
    return true;
  };
  const clips = (style: CSSStyleDeclaration) => style.overflowX !== "visible";
  const tableArea = (element: Element) => element.querySelector(":scope > table, :scope > div > table") !== null;
  const describe = (element: Element) =>
    `${element.tagName.toLowerCase()}${element.getAttribute("data-testid") ? `[${element.getAttribute("data-testid")}]` : ""}.${(element.getAttribute("class") ?? "").split(/\s+/).slice(0, 5).join(".")} "${short(element)}"`;
  // The deepest element that reaches past the right edge of a sideways scrolling area.
  const pusher = (area: Element) => {
    const edge = area.getBoundingClientRect().left + area.clientLeft + area.clientWidth + 1;
    const past = [...area.querySelectorAll("*")].filter((e) => e.getBoundingClientRect().right > edge);
    const deepest = past.find((e) => !past.some((other) => other !== e && e.contains(other)));
    return deepest ? describe(deepest) : "nothing in view";
  };
  const root = document.querySelector(rootSelector)!;
  for (const element of root.querySelectorAll("*")) {
    // A field scrolls its own value; that is how a field shows a long one.
    if (element.matches("input, textarea, select") || !shown(element)) continue;
    const style = getComputedStyle(element);
    // A sideways scrolling area that is not a table's own.
    if (clips(style) && element.scrollWidth > element.clientWidth + 1 && style.overflowX !== "hidden" && style.overflowX !== "clip" && !tableArea(element)) {
      findings.push({ what: `scrolls sideways, pushed by ${pusher(element)}`, text: short(element), width: element.scrollWidth, limit: element.clientWidth });
    }
    // A table wider than its area (it scrolls sideways there) has no column wider than a readable one;
    // a table that fits its area may spread its columns over it.
    if (element.matches("td, th") && element.getBoundingClientRect().width > widestCell) {
      const table = element.closest("table")!;
      const area = table.parentElement!;
      if (table.getBoundingClientRect().width > area.clientWidth + 1) {
        findings.push({ what: "cell too wide", text: short(element), width: Math.round(element.getBoundingClientRect().width), limit: widestCell });
      }
    }
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && (node.textContent ?? "").trim() !== "");
    if (!ownText) continue;
    // The text's own box runs out of the nearest box that clips it.
    const box = element.getBoundingClientRect();
    for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) {
      const upStyle = getComputedStyle(up);
      if (!clips(upStyle)) continue;
      const upBox = up.getBoundingClientRect();
      const scrolls = upStyle.overflowX === "auto" || upStyle.overflowX === "scroll";
      const right = scrolls ? upBox.left + up.clientLeft + up.scrollWidth - up.scrollLeft : upBox.right;
      if (box.right > right + 1) findings.push({ what: "runs out of its box", text: short(element), right: Math.round(box.right), limit: Math.round(right) });
      break;
    }
    // A long value that is cut carries the whole of it in its title.
    if ((element.textContent ?? "").includes(marker) && (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1)) {
      const titled = element.closest("[title]");
      if (!titled || !(titled.getAttribute("title") ?? "").includes((element.textContent ?? "").trim())) {
        findings.push({ what: "cut without its whole value", text: short(element) });
      }
    }
  }
  return findings;
}

async function findings(page: Page, screen: string, root = '[data-testid="storefront-harness"]'): Promise<string[]> {
  await page.locator('[data-testid="loading"]').waitFor({ state: "detached" });
  await screenshot(page, `long-${screen}-${page.viewportSize()?.width}`);
  const found = await page.evaluate(sidewaysFindings, { widestCell: WIDEST_CELL, marker: MARKER, root });
  return found.map((f) => `${screen}: ${f.what}: "${f.text}"${f.width !== undefined ? ` ${f.width} px` : ""}${f.right !== undefined ? ` to x ${f.right}` : ""}${f.limit !== undefined ? ` (limit ${f.limit})` : ""}`);
}

const section = async (page: Page, key: string, shown: string) => {
  await page.locator(`[data-workspace="${key}"]`).click();
  await page.locator(`[data-workspace="${key}"][aria-current="page"]`).waitFor();
  await page.getByTestId(shown).first().waitFor();
};

interface Screen {
  name: string;
  show(page: Page): Promise<void>;
}

const SCREENS: Screen[] = [
  {
    name: "dashboard",
    async show(page) {
      await page.getByTestId("site-card").first().waitFor();
      await page.getByTestId("live-orders").waitFor();
    },
  },
  {
    name: "overview",
    async show(page) {
      await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
      await page.getByTestId("site-overview").waitFor();
      await page.getByTestId("recent-order").first().waitFor();
    },
  },
  { name: "orders", show: (page) => section(page, "orders", "order-row") },
  {
    name: "an order",
    async show(page) {
      await page.getByTestId("order-row").first().click();
      await page.getByTestId("order-detail").waitFor();
    },
  },
  { name: "products", show: (page) => section(page, "products", "product-row") },
  {
    name: "a product",
    async show(page) {
      await page.getByTestId("product-row").first().getByRole("button", { name: "查看详情" }).click();
      await page.getByTestId("variant-row").first().waitFor();
    },
  },
  {
    name: "a variant",
    async show(page) {
      await page.getByTestId("variant-row").first().locator("button").first().click();
      await page.getByTestId("variant-detail").waitFor();
    },
  },
  { name: "collections", show: (page) => section(page, "collections", "collection-table") },
  { name: "categories", show: (page) => section(page, "categories", "category-row") },
  { name: "inventory", show: (page) => section(page, "inventory", "inventory-row") },
  { name: "shipping", show: (page) => section(page, "shipping", "shipping-page") },
  { name: "promotions", show: (page) => section(page, "promotions", "promotion-row") },
  {
    name: "campaigns",
    async show(page) {
      await page.getByRole("tab", { name: "营销活动" }).click();
      await page.getByTestId("campaign-row").first().waitFor();
    },
  },
  { name: "page editor", show: (page) => section(page, "editor", "canvas-block-hero") },
  { name: "marketplace", show: (page) => section(page, "marketplace", "marketplace-table") },
  { name: "settings", show: (page) => section(page, "settings", "site-settings-page") },
  {
    name: "extension settings",
    async show(page) {
      await page.getByRole("tab", { name: "扩展设置" }).click();
      await page.getByTestId("extension-console-row-ext_tales").waitFor();
    },
  },
  {
    name: "stories",
    async show(page) {
      await page.getByTestId("extension-console-row-ext_tales").click();
      await page.getByRole("tab", { name: "内容" }).click();
      await page.getByTestId("story-item").first().waitFor();
    },
  },
];

describe("long values", () => {
  it("the fixture makes the typed texts long and keeps everything else", () => {
    expect(longText("SPRING15").length).toBe(300);
    expect(longText("SPRING15")).toMatch(/^SPRING15LONGVALUELONGVALUE/);
    const state = withLongValues({ promotions: [{ id: "promo_1", code: "A", status: "active" }] });
    expect(state.promotions).toEqual([{ id: "promo_1", code: longText("A"), status: "active" }]);
    expect(Object.keys(state)).toEqual(["promotions"]);
  });

  it.each(WINDOWS)("push no storefront screen sideways at $window", { timeout: 180_000 }, async ({ width, height }) => {
    await siteService().seed(longDemo());
    const { context, page } = await openStorefront(browser(), { viewport: { width, height } });
    keep(context);
    const report: string[] = [];
    for (const screen of SCREENS) {
      await screen.show(page);
      report.push(...(await findings(page, screen.name)));
    }
    expect(report.join("\n")).toBe("");
  });

  it.each(WINDOWS)("push no site list sideways at $window", async ({ width, height }) => {
    await siteService().seed(longDemo());
    const { context, page } = await openStorefront(browser(), { viewport: { width, height }, route: "/sites" });
    keep(context);
    await page.getByTestId("site-list").getByTestId("site-card").first().waitFor();
    expect((await findings(page, "site list")).join("\n")).toBe("");
  });

  it.each(WINDOWS)("push no screen of the template workshop sideways at $window", async ({ width, height }) => {
    const SITE = "site_1";
    await siteService().seed({
      workshopBooks: [{ id: "book_1", site_id: SITE, title: longText("花园之书"), sku: longText("GB-1") }],
      workshopTemplates: [
        workshopTemplateFixture(1, SITE, { title: longText("Fern plate"), book_id: "book_1" }),
        workshopTemplateFixture(2, SITE, { title: longText("Moss plate"), book_id: "book_1", status: "active" }),
      ],
    });
    const context = keep(await newAppContext(browser(), { noHost: true }));
    const page = await context.newPage();
    await page.setViewportSize({ width, height });
    await page.goto(appUrl(`/tests/pages/workshop-harness/index.html?site=${SITE}&lang=zh-CN`));
    const root = '[data-testid="template-workshop-console"]';
    await page.getByTestId("compare-view").waitFor();
    const report = await findings(page, "workshop review", root);
    await page.getByRole("tab", { name: "模板库" }).click();
    await page.getByRole("option", { name: /Moss plate/ }).click();
    await page.getByTestId("library-detail").waitFor();
    report.push(...(await findings(page, "workshop library", root)));
    await page.getByRole("tab", { name: "书册" }).click();
    await page.getByTestId("book-row-book_1").waitFor();
    report.push(...(await findings(page, "workshop books", root)));
    expect(report.join("\n")).toBe("");
  });
});
