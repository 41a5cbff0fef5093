// At the smallest window (900 × 560: the content area below the shell's 56-pixel top bar and
// beside its 72-pixel rail) the wide tables keep each row's buttons in view: the button of the
// first row lies inside the viewport without any sideways scrolling, nothing covers it, and a
// click on it acts.

import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { regionFixture } from "../fakes/site/routes/catalogue";
import { coloringExtensionFixture, extensionFixture } from "../fakes/site/routes/extensions";
import { screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach, siteRequestsUntil } from "./site-waits";
import { openStorefront } from "./storefront-support";

const browser = usePageBrowser();
const keep = closeContextAfterEach();

const CONTENT_AREA = { width: 900 - 72, height: 560 - 56 };
const LONG = "超长名称用来把表格撑宽".repeat(3);

async function enterSection(page: Page, section: string) {
  await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
  await page.getByTestId("site-overview").waitFor();
  await page.locator(`[data-workspace="${section}"]`).click();
}

/** Brings the row into view from its first cell (as a reader scrolling down would), never sideways. */
async function scrollRowIntoView(row: Locator) {
  await row.locator("td").first().evaluate((cell) => cell.scrollIntoView({ block: "center", inline: "nearest" }));
}

/** The button lies wholly inside the viewport, and it is what a click at its centre reaches. */
async function expectInView(page: Page, button: Locator) {
  const box = await button.boundingBox();
  expect(box).not.toBeNull();
  const { x, y, width, height } = box!;
  expect(x).toBeGreaterThanOrEqual(0);
  expect(y).toBeGreaterThanOrEqual(0);
  expect(x + width).toBeLessThanOrEqual(CONTENT_AREA.width);
  expect(y + height).toBeLessThanOrEqual(CONTENT_AREA.height);
  const reached = await page.evaluate(([cx, cy]) => document.elementFromPoint(cx, cy)?.closest("button")?.textContent ?? null, [x + width / 2, y + height / 2]);
  expect(reached).toBe(await button.textContent());
  const sideways = await button.evaluate((element) => {
    for (let node = element.parentElement; node; node = node.parentElement) if (node.scrollLeft !== 0) return node.scrollLeft;
    return 0;
  });
  expect(sideways).toBe(0);
}

interface Case {
  name: string;
  section: string;
  seed: Record<string, unknown>;
  row(page: Page): Locator;
  button(row: Locator): Locator;
  /** The request the click leads to. */
  sent: { method: string; path: RegExp };
  /** Confirms a built-in prompt the click opens. */
  confirms: boolean;
}

const cases: Case[] = [
  {
    name: "inventory",
    section: "inventory",
    seed: {
      stockLocations: [{ id: "sloc_1", name: "深圳前海保税仓" }],
      inventoryItems: [1, 2, 3].map((n) => ({
        id: `iitem_${n}`,
        sku: `SKU-${n}-LONG-CODE-0000${n}`,
        title: `${LONG} ${n}`,
        location_levels: [{ location_id: "sloc_1", stocked_quantity: 10 * n, reserved_quantity: n }],
      })),
    },
    row: (page) => page.getByTestId("inventory-row").first(),
    button: (row) => row.getByRole("button", { name: "删除" }),
    sent: { method: "DELETE", path: /^\/api\/admin\/commerce\/inventory-items\/iitem_1$/ },
    confirms: true,
  },
  {
    name: "promotions",
    section: "promotions",
    seed: {
      promotions: [1, 2, 3].map((n) => ({
        id: `promo_${n}`,
        code: `SUMMER-${n}-${"X".repeat(20)}`,
        type: "standard",
        status: "active",
        is_automatic: false,
        campaign_id: "camp_1",
        application_method: { type: "percentage", target_type: "order", value: 10 },
      })),
      campaigns: [{ id: "camp_1", name: LONG, campaign_identifier: "summer-sale", starts_at: null, ends_at: null, budget: null }],
    },
    row: (page) => page.getByTestId("promotion-row").first(),
    button: (row) => row.getByRole("button", { name: "删除" }),
    sent: { method: "DELETE", path: /^\/api\/admin\/commerce\/promotions\/promo_1$/ },
    confirms: true,
  },
  {
    name: "extension marketplace",
    section: "marketplace",
    seed: {
      extensionCatalogue: [coloringExtensionFixture({ description: LONG }), extensionFixture(2, { description: LONG })],
      extensionInstalls: {
        site_1: {
          ext_copperfen_coloring: { install_status: "active", installed_at: "2025-04-01T08:00:00.000Z", enabled_at: "2025-04-01T08:00:00.000Z", disabled_at: null, last_error: null },
        },
      },
    },
    row: (page) => page.getByTestId("marketplace-row-ext_copperfen_coloring"),
    button: (row) => row.getByRole("button", { name: "卸载" }),
    sent: { method: "DELETE", path: /^\/api\/admin\/extensions\/ext_copperfen_coloring\/install$/ },
    confirms: false,
  },
];

/** Whether the section's entry lies wholly inside the navigation's scrolling area. */
const entryInView = (page: Page, key: string) =>
  page.evaluate((section) => {
    const box = document.querySelector('[data-testid="section-nav-area"]')!.getBoundingClientRect();
    const item = document.querySelector(`[data-testid="section-nav-area"] [data-workspace="${section}"]`)!.getBoundingClientRect();
    return item.top >= box.top - 0.5 && item.bottom <= box.bottom + 0.5;
  }, key);

interface LateListCase {
  viewport: { width: number; height: number };
  how: "cold start" | "chosen while the list loads";
  section: string;
  label: string;
}

// The site list answers after the chosen section is drawn: the switcher then appears above the
// navigation and shrinks its area. Sizes: the content area of the smallest window, the smallest
// window and the default one, as the harness has no shell around the storefront.
const LATE_LIST_CASES: LateListCase[] = [
  { width: 828, height: 504 },
  { width: 900, height: 560 },
  { width: 1280, height: 800 },
].flatMap((viewport) => [
  { viewport, how: "cold start" as const, section: "marketplace", label: "模板/插件市场" },
  { viewport, how: "chosen while the list loads" as const, section: "settings", label: "设置" },
]);

describe("the site's section navigation", () => {
  it.each(LATE_LIST_CASES)("keeps $label in view when the site list answers after it is drawn ($how, $viewport.width × $viewport.height)", async (c) => {
    await siteService().seed({ sites: [siteFixture(1), siteFixture(2)] });
    // The site manager's own route, which a page loaded again opens at.
    const { context, page } = await openStorefront(browser(), { viewport: c.viewport, route: "/sites" });
    keep(context);
    const entry = page.locator(`[data-workspace="${c.section}"]`);
    await page.getByTestId("site-card").first().waitFor();
    if (c.how === "cold start") {
      // The section was open when the page was loaded again (the host reloads it after its web process ended).
      await enterSection(page, c.section);
      await page.getByTestId("breadcrumb-section").getByText(c.label).waitFor();
      await page.getByTestId("site-switcher").waitFor();
      const list = await siteService().hold({ method: "GET", path: "/api/admin/stores" });
      await page.reload();
      await list.reached();
      await page.getByTestId("breadcrumb-section").getByText(c.label).waitFor();
      expect(await page.getByTestId("site-switcher").count()).toBe(0);
      expect(await entryInView(page, c.section)).toBe(true);
      await list.release();
    } else {
      const list = await siteService().hold({ method: "GET", path: "/api/admin/stores" });
      await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
      await page.getByTestId("site-overview").waitFor();
      await list.reached();
      await entry.click();
      await page.getByTestId("breadcrumb-section").getByText(c.label).waitFor();
      expect(await page.getByTestId("site-switcher").count()).toBe(0);
      await list.release();
    }
    await page.getByTestId("site-switcher").waitFor();
    expect(await entry.getAttribute("aria-current")).toBe("page");
    await expect.poll(() => entryInView(page, c.section)).toBe(true);
    await screenshot(page, `section-nav-late-list-${c.section}-${c.viewport.width}`);
  });

  it("keeps the chosen entry in view when the window is made smaller", async () => {
    await siteService().seed({ sites: [siteFixture(1), siteFixture(2)] });
    const { context, page } = await openStorefront(browser(), { viewport: { width: 1280, height: 800 } });
    keep(context);
    await page.getByTestId("site-card").first().waitFor();
    await enterSection(page, "marketplace");
    await page.getByTestId("site-switcher").waitFor();
    expect(await entryInView(page, "marketplace")).toBe(true);
    await page.setViewportSize({ width: 828, height: 504 });
    await expect.poll(() => entryInView(page, "marketplace")).toBe(true);
  });
});

describe("at the smallest window", () => {
  it.each(cases)("the $name table keeps the first row's button in view, and it acts", async (c) => {
    await siteService().seed({ sites: [siteFixture(1)], ...c.seed });
    const { context, page } = await openStorefront(browser(), { viewport: CONTENT_AREA });
    keep(context);
    page.on("dialog", (dialog) => void (c.confirms ? dialog.accept() : dialog.dismiss()));
    await enterSection(page, c.section);
    const row = c.row(page);
    await row.waitFor();
    await scrollRowIntoView(row);
    const button = c.button(row);
    await expectInView(page, button);
    await screenshot(page, `narrow-${c.section}`);
    await button.click();
    const [sent] = await siteRequestsUntil((r) => r.method === c.sent.method && c.sent.path.test(r.path));
    expect(sent.headers["x-site-id"]).toBe("site_1");
  });

  it.each(cases.filter((c) => c.section !== "marketplace"))(
    "nothing of the $name table scrolled under its pinned column shows beside that column",
    async (c) => {
      await siteService().seed({ sites: [siteFixture(1)], ...c.seed });
      const { context, page } = await openStorefront(browser(), { viewport: CONTENT_AREA });
      keep(context);
      await enterSection(page, c.section);
      const row = c.row(page);
      await row.waitFor();
      const pinned = row.locator("td").last();
      // Every sideways position of the table, from its start to its end.
      const positions = await pinned.evaluate((cell) => {
        const area = cell.closest("table")!.parentElement!;
        const steps = [];
        for (let left = 0; left < area.scrollWidth - area.clientWidth + 8; left += 8) steps.push(left);
        return steps;
      });
      expect(positions.length).toBeGreaterThan(10);
      const shownBeside = await pinned.evaluate((cell, steps) => {
        const area = cell.closest("table")!.parentElement!;
        const found: string[] = [];
        for (const left of steps) {
          area.scrollLeft = left;
          const cellBox = cell.getBoundingClientRect();
          const areaBox = area.getBoundingClientRect();
          // The strip between the pinned cell and the edge of the table's area, on the cell's middle line.
          for (let x = Math.ceil(cellBox.right) + 1; x < areaBox.right - 1; x += 2) {
            const hit = document.elementFromPoint(x, cellBox.top + cellBox.height / 2);
            if (hit && hit.closest("td") !== cell && hit.closest("tr")) found.push(`${left}: ${hit.textContent}`);
          }
        }
        return found;
      }, positions);
      await screenshot(page, `narrow-${c.section}-scrolled`);
      expect(shownBeside).toEqual([]);
    },
  );

  it("the site's section navigation keeps the chosen entry in view", async () => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const { context, page } = await openStorefront(browser(), { viewport: CONTENT_AREA });
    keep(context);
    await page.getByTestId("site-card").first().getByTestId("site-manage-btn").click();
    await page.getByTestId("site-overview").waitFor();
    const area = page.getByTestId("section-nav-area");
    const inView = (entry: string) =>
      page.evaluate((key) => {
        const box = document.querySelector('[data-testid="section-nav-area"]')!.getBoundingClientRect();
        const item = document.querySelector(`[data-testid="section-nav-area"] [data-workspace="${key}"]`)!.getBoundingClientRect();
        return item.top >= box.top && item.bottom <= box.bottom;
      }, entry);
    // The navigation is taller than its area at this size: its last entries start out of view.
    expect(await inView("marketplace")).toBe(false);
    await area.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await page.locator('[data-workspace="marketplace"]').click();
    await page.getByTestId("breadcrumb-section").getByText("模板/插件市场").waitFor();
    expect(await page.locator('[data-workspace="marketplace"]').getAttribute("aria-current")).toBe("page");
    expect(await inView("marketplace")).toBe(true);
    await screenshot(page, "narrow-section-nav");
    // An entry in the middle, reached by scrolling half way.
    await area.evaluate((element) => (element.scrollTop = element.scrollHeight / 2 - element.clientHeight / 2));
    const middle = await page.evaluate(() => {
      const box = document.querySelector('[data-testid="section-nav-area"]')!.getBoundingClientRect();
      const entries = [...document.querySelectorAll('[data-testid="section-nav-area"] [data-workspace]')];
      const shown = entries.filter((e) => {
        const r = e.getBoundingClientRect();
        return r.top >= box.top && r.bottom <= box.bottom && e.getAttribute("aria-current") !== "page" && e.getAttribute("data-workspace") !== "copilot";
      });
      return shown[shown.length - 1].getAttribute("data-workspace");
    });
    await page.locator(`[data-workspace="${middle}"]`).click();
    await expect.poll(() => page.locator(`[data-workspace="${middle}"]`).getAttribute("aria-current")).toBe("page");
    expect(await inView(middle!)).toBe(true);
  });

  it("the variant table keeps each row's inventory switch in view beside many price columns", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      regions: ["cn", "eu", "jp", "uk"].map((code) => regionFixture(`reg_${code}`, `${LONG.slice(0, 6)} ${code}`, "usd")),
      commerceStores: [{ id: "store_1", supported_currencies: [{ currency_code: "usd" }, { currency_code: "eur" }, { currency_code: "cny" }] }],
      products: [
        {
          id: "prod_1",
          title: "白茶饼",
          status: "published",
          options: [{ id: "opt_1", title: "Size", values: [{ id: "optval_1", value: "S" }] }],
          variants: [{ id: "variant_1", title: "S", sku: "TEA-S", manage_inventory: false, options: { Size: "S" }, prices: [] }],
        },
      ],
    });
    const { context, page } = await openStorefront(browser(), { viewport: CONTENT_AREA });
    keep(context);
    await enterSection(page, "products");
    await page.getByRole("button", { name: "查看详情" }).click();
    const row = page.getByTestId("variant-row").first();
    await row.waitFor();
    await scrollRowIntoView(row);
    const toggle = row.getByRole("switch", { name: "库存" });
    const box = await row.locator("td").last().boundingBox();
    expect(box!.x + box!.width).toBeLessThanOrEqual(CONTENT_AREA.width);
    expect(box!.x).toBeGreaterThanOrEqual(0);
    await screenshot(page, "narrow-variants");
    await row.locator("td").last().locator("label").click();
    expect(await toggle.isChecked()).toBe(true);
  });
});
