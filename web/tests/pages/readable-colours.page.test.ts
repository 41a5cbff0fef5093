// Every text of the main screens reads in both themes, measured in Chromium as painted: the
// computed text colour against the computed background behind it, opacity and translucent layers
// included (tests/pages/contrast-probe.ts), at least 4.5 : 1 (3 : 1 for large text); and every
// control of the login page shows a keyboard focus ring that differs from what it covers by at
// least 3 : 1. Small texts that stand on a tint of their own colour (the rows' flat "删除") read
// 4.5 : 1 as drawn too, at their strongest pixel. The screens show the demo's data (tests/standins).

import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { demoNotifications } from "../../../tests/standins/demo-data";
import { demoSiteState } from "../../../tests/standins/demo-sites";
import { startFakePlatform, type FakePlatform } from "../fakes/platform/server";
import { workshopTemplateFixture } from "../fakes/site/routes/workshop";
import { ASSISTANT_PAGE, endpointOf, useFakeGateway } from "./assistant-support";
import { drawnTextOf, focusRingOf, formatFindings, measureTexts, settle } from "./contrast-probe";
import { appUrl, core, fillLogin, newAppContext, signIn, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";

const browser = usePageBrowser();
const gateway = useFakeGateway();
const keepContext = closeContextAfterEach();
let platform: FakePlatform;
beforeAll(async () => {
  platform = await startFakePlatform();
});
afterAll(() => platform.stop());
beforeEach(() => platform.reset());

type Theme = "light" | "dark";

/**
 * Opens a page of the build in the theme from its first frame: the stored preference (the
 * application) and the document's class (the test pages, which have no theme provider). Motion is
 * reduced, so that no colour is caught halfway through a transition.
 */
async function openInTheme(context: BrowserContext, theme: Theme, path: string): Promise<Page> {
  keepContext(context);
  await context.addInitScript((t) => {
    localStorage.setItem("korvex_theme_pref", t);
    // The document element is there once parsing has begun, before the page's scripts run.
    const mark = () => document.documentElement.classList.add(t);
    if (document.documentElement) mark();
    else document.addEventListener("readystatechange", mark, { once: true });
  }, theme);
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.dismiss());
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(appUrl(path));
  return page;
}

/** The texts of the page below their ratio, one line each under the screen's name and theme. */
async function unreadable(page: Page, screen: string): Promise<string[]> {
  await settle(page);
  const { findings, measured } = await page.evaluate(measureTexts);
  expect(measured, `texts measured on ${screen}`).toBeGreaterThan(0);
  const theme = await page.evaluate(() => (document.documentElement.classList.contains("dark") ? "dark" : "light"));
  return findings.length === 0 ? [] : [`${screen} (${theme}):`, formatFindings(findings)];
}

/** Waits until the element has faded in: it and its ancestors at full opacity. */
async function fadedIn(element: Locator): Promise<void> {
  await element.evaluate(
    (el) =>
      new Promise<void>((resolve) => {
        const opaque = () => {
          for (let e: Element | null = el; e; e = e.parentElement) if (getComputedStyle(e).opacity !== "1") return false;
          return true;
        };
        const check = () => (opaque() ? resolve() : requestAnimationFrame(check));
        check();
      }),
  );
}

const byText = (page: Page, testId: string, text: string) => page.getByTestId(testId).filter({ hasText: text }).first();

/** Opens a section of the entered site and waits until its page has left its loading state. */
async function enterSection(page: Page, key: string): Promise<void> {
  await page.locator(`button[data-workspace="${key}"]`).click();
  await page.locator(`button[data-workspace="${key}"][aria-current="page"]`).waitFor();
  await page.locator('[data-testid="site-workspace-content"] [data-testid="loading"]').waitFor({ state: "detached" });
}

/** A section of the entered site, shown once this element is there. */
const section = (name: string, key: string, shown: (page: Page) => Locator): Screen => ({
  name,
  async show(page) {
    await enterSection(page, key);
    await shown(page).first().waitFor();
  },
});

interface Screen {
  name: string;
  /** Goes to the screen from where the previous one left the page and waits until it is filled. */
  show(page: Page): Promise<void>;
  /** Small texts on a tint of their own colour, which must read as drawn as well as by their colour. */
  drawn?: (page: Page) => Locator[];
}

const STOREFRONT_SCREENS: Screen[] = [
  {
    name: "dashboard",
    async show(page) {
      await signIn(page);
      await page.getByTestId("page-dashboard").waitFor();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid="site-card"]').length === 3);
      await page.getByTestId("live-orders").waitFor();
    },
  },
  {
    name: "notifications",
    async show(page) {
      await page.getByTestId("notification-bell").click();
      await page.getByTestId("bell-row").first().waitFor();
      await fadedIn(page.getByTestId("bell-row").first());
    },
  },
  {
    name: "notification center",
    async show(page) {
      await page.getByText("查看全部 →").click();
      await page.getByTestId("notification-center").getByText("库存预警：白瓷品茗杯").first().waitFor();
      await fadedIn(page.getByTestId("notification-center").getByText("库存预警：白瓷品茗杯").first());
    },
  },
  {
    name: "a notification",
    async show(page) {
      await page.getByTestId("notification-center").getByText("库存预警：白瓷品茗杯").first().click();
      await page.getByTestId("notification-center").getByRole("button", { name: "删除", exact: true }).waitFor();
    },
  },
  {
    name: "site list",
    async show(page) {
      await page.keyboard.press("Escape");
      await page.getByTestId("notification-center").waitFor({ state: "detached" });
      await page.getByTestId("rail-sites").click();
      await page.getByTestId("site-list").getByText("星河户外").first().waitFor();
    },
  },
  {
    name: "site overview",
    async show(page) {
      await byText(page, "site-card", "星河茶铺").getByTestId("site-manage-btn").click();
      await page.getByTestId("site-overview").waitFor();
      await page.locator('[data-testid="site-workspace-content"] [data-testid="loading"]').waitFor({ state: "detached" });
    },
  },
  section("orders", "orders", (page) => page.getByTestId("order-row")),
  {
    name: "an order",
    async show(page) {
      await byText(page, "order-row", "ORD-001004").click();
      await page.locator('[data-testid="order-detail"][data-order-id="order_4"]').waitFor();
    },
  },
  section("products", "products", (page) => page.getByTestId("product-row")),
  {
    name: "a product",
    async show(page) {
      await byText(page, "product-row", "春日茶礼盒").getByRole("button", { name: "查看详情" }).click();
      await page.locator('[data-testid="product-detail"] [data-testid="price-reg_reg_cn"]').first().waitFor();
    },
  },
  section("product import", "import", (page) => page.getByTestId("product-import")),
  section("collections", "collections", (page) => page.getByTestId("collection-table").getByText("春季新品")),
  section("categories", "categories", (page) => page.getByTestId("category-row")),
  {
    ...section("inventory", "inventory", (page) => page.getByTestId("inventory-row")),
    drawn: (page) => [page.getByTestId("inventory-row").first().getByRole("button", { name: "删除", exact: true })],
  },
  section("shipping", "shipping", (page) => page.getByTestId("shipping-page")),
  section("payments", "payments", (page) => page.getByTestId("payments-page")),
  section("promotions", "promotions", (page) => page.getByTestId("promotion-row")),
  {
    name: "page editor",
    async show(page) {
      await enterSection(page, "editor");
      await page.getByTestId("canvas-block-cta").waitFor();
      await page.getByTestId("canvas-block-hero").locator("button").first().click();
      await page.getByTestId("block-edit-panel").waitFor();
    },
  },
  section("marketplace", "marketplace", (page) => page.getByTestId("marketplace-row-ext_seo_boost")),
  section("site settings", "settings", (page) => page.getByTestId("site-settings-page")),
];

/** The assistant's tabs after the chat, each with what shows that it has loaded. */
const ASSISTANT_TABS: Array<[string, string]> = [
  ["技能", "skill-card"],
  ["数字员工", "employee-card"],
  ["自动化", "cron-job"],
  ["插件", "connector-card"],
  ["Agent", "agent-files"],
  ["审批", "approval-card"],
  ["设置", "config-form"],
  ["用量", "usage-calls"],
];

describe("the probe", () => {
  it("composes opacity and translucent layers, weighs large text and leaves out what is not shown", async () => {
    const page = await keepContext(await browser().newContext()).newPage();
    await page.setContent(`<body style="margin:0;background:#fff;font:16px sans-serif">
      <p style="color:#767676">passes at 4.54</p>
      <p style="color:#777777">fails at 4.48</p>
      <p style="color:rgba(0,0,0,.54)">passes: a translucent colour over white</p>
      <div style="opacity:.5"><p style="color:#000">fails: black faded to grey</p></div>
      <div style="background:rgba(0,0,0,.5)"><p style="color:#fff">fails: white on half black over white</p></div>
      <div style="background:rgba(0,0,0,.5)"><div style="background:rgba(0,0,0,.5)"><p style="color:#fff">passes: two layers of half black</p></div></div>
      <div style="background:linear-gradient(#fff,#444)"><p style="color:#000">fails: black on the gradient's dark end</p></div>
      <p style="color:#949494;font-size:24px">passes: large text at 3.03</p>
      <p style="color:#949494;font-size:19px;font-weight:700">passes: bold large text at 3.03</p>
      <p style="color:#949494;font-size:19px">fails: not bold</p>
      <button disabled style="color:#ccc;background:#fff">disabled, left out</button>
      <p style="color:#ccc;position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0,0,0,0)">read by screen readers only</p>
      <p style="color:#ccc;visibility:hidden">hidden</p>
      <input value="fails: a value" style="color:#aaa">
      <input placeholder="passes: a placeholder" id="placeholder">
      <style>#placeholder::placeholder{color:#595959}</style>
    </body>`);
    const { findings } = await page.evaluate(measureTexts);
    expect(findings.map((f) => [f.text, f.colour, f.background])).toEqual([
      ["fails at 4.48", "#777777", "#ffffff"],
      ["fails: black faded to grey", "#808080", "#ffffff"],
      // The half-transparent layer's alpha is kept in steps of 1/255: 128/255.
      ["fails: white on half black over white", "#ffffff", "#7f7f7f"],
      ["fails: black on the gradient's dark end", "#000000", "#444444"],
      ["fails: not bold", "#949494", "#ffffff"],
      ["fails: a value", "#aaaaaa", "#ffffff"],
    ]);
  });

  it("finds a drawn text's strongest pixel, which small thin glyphs draw below their colour", async () => {
    const page = await keepContext(await browser().newContext()).newPage();
    await page.setContent(`<body style="margin:0;background:#fff;font-family:'Noto Sans CJK SC',sans-serif">
      <p id="large" style="font-size:40px;font-weight:700;color:#000">删除</p>
      <p id="small" style="font-size:12px;color:#95373f;background:#efd8da;display:inline-block">删除</p>
    </body>`);
    const [large, small] = [await drawnTextOf(page, page.locator("#large")), await drawnTextOf(page, page.locator("#small"))];
    expect([large.background, large.ink, large.ratio]).toEqual(["#ffffff", "#000000", 21]);
    // The colour reads 5.35 : 1 on that tint; no pixel of the 12-pixel strokes is drawn at full ink.
    expect(small.background).toBe("#efd8da");
    expect(small.ratio).toBeGreaterThan(1.5);
    expect(small.ratio).toBeLessThan(5.35);
  });

  it("finds a focus ring of 3 : 1, and none where the ring is faint or missing", async () => {
    const page = await keepContext(await browser().newContext()).newPage();
    await page.setContent(`<body style="margin:40px;background:#fff">
      <style>button{display:block;margin:40px;border:0;background:#eee;width:120px;height:32px}
      #strong:focus-visible{outline:2px solid #767676;outline-offset:2px}
      #faint:focus-visible{outline:2px solid #cccccc;outline-offset:2px}
      #none:focus-visible{outline:none}</style>
      <button id="strong">strong</button><button id="faint">faint</button><button id="none">none</button>
    </body>`);
    const rings = [];
    for (const [id, from, key] of [["strong", "faint", "Shift+Tab"], ["faint", "strong", "Tab"], ["none", "faint", "Tab"]] as const) {
      rings.push(await focusRingOf(page, page.locator(`#${id}`), { from: page.locator(`#${from}`), key }, id));
    }
    expect(rings.map((r) => [r.name, r.contrastingPixels >= r.perimeter])).toEqual([
      ["strong", true],
      ["faint", false],
      ["none", false],
    ]);
  });
});

describe.each<Theme>(["light", "dark"])("in the %s theme", (theme) => {
  it("the login page's texts read, and each of its controls shows a focus ring of 3 : 1", async () => {
    const page = await openInTheme(await newAppContext(browser()), theme, "/");
    await page.getByTestId("login-submit").waitFor();
    // The text cursor blinks: it would count as part of a field's ring in one picture and not in the other.
    await page.addStyleTag({ content: "*{caret-color:transparent!important}" });
    await page.mouse.move(0, 0);
    const report = await unreadable(page, "login");
    // Filled in, so that the sign-in button takes the focus too.
    await fillLogin(page, "Acme", "alice", "secret");

    // The controls in their keyboard order, from the first field on.
    await page.getByLabel("公司名称").focus();
    const order: Array<{ name: string; control: Locator }> = [];
    for (let i = 0; ; i++) {
      if (i > 0) await page.keyboard.press("Tab");
      const name = await page.evaluate((n) => {
        const active = document.activeElement as HTMLElement | null;
        if (!active || active === document.body || active.dataset.ringProbe) return null;
        active.dataset.ringProbe = String(n);
        return active.getAttribute("aria-label") || active.textContent?.trim() || active.getAttribute("placeholder") || active.tagName;
      }, i);
      if (name === null) break;
      order.push({ name, control: page.locator(`[data-ring-probe="${i}"]`) });
    }
    expect(order.map((c) => c.name)).toEqual(["请输入公司名称", "请输入用户名", "请输入密码", "显示密码", "登录", "清除本设备登录历史"]);
    for (const [i, { name, control }] of order.entries()) {
      const reach = i === 0 ? { from: order[1].control, key: "Shift+Tab" as const } : { from: order[i - 1].control, key: "Tab" as const };
      const ring = await focusRingOf(page, control, reach, name);
      if (ring.contrastingPixels < ring.perimeter) {
        report.push(`focus ring of "${name}" (${theme}): ${ring.contrastingPixels} pixels at 3 : 1 for a perimeter of ${ring.perimeter} (commonest change ${ring.replaced} to ${ring.ring}, at best ${ring.bestRatio} : 1)`);
      }
    }
    expect(report.join("\n")).toBe("");
  });

  it("the storefront's screens read", { timeout: 240_000 }, async () => {
    await siteService().seed(demoSiteState());
    await core.appKit({ notifications: demoNotifications(Date.parse("2026-03-02T09:00:00Z")) });
    const page = await openInTheme(await newAppContext(browser()), theme, "/");
    const report: string[] = [];
    for (const screen of STOREFRONT_SCREENS) {
      await screen.show(page);
      report.push(...(await unreadable(page, screen.name)));
      for (const element of screen.drawn?.(page) ?? []) {
        const drawn = await drawnTextOf(page, element);
        if (drawn.ratio < 4.5) report.push(`${screen.name} (${theme}): "${drawn.text}" as drawn reads ${drawn.ratio} : 1 at its strongest pixel (${drawn.ink} on ${drawn.background})`);
      }
    }
    expect(report.join("\n")).toBe("");
  });

  it("the template workshop reads", async () => {
    await siteService().seed({ workshopTemplates: [workshopTemplateFixture(7, "site_1", { title: "Fern plate" })] });
    const page = await openInTheme(await newAppContext(browser(), { noHost: true }), theme, "/tests/pages/workshop-harness/index.html?site=site_1&lang=zh-CN");
    await page.getByTestId("compare-view").waitFor();
    expect((await unreadable(page, "workshop")).join("\n")).toBe("");
  });

  it("the assistant's tabs read", { timeout: 120_000 }, async () => {
    gateway().state.histories["agent:main:main"] = [
      { id: "u1", role: "user", content: "帮我看看春季茶礼盒最近 7 天的订单" },
      { id: "a1", role: "assistant", content: "最近 7 天共 **3 单**：\n\n| 订单 | 状态 |\n|---|---|\n| ORD-001004 | 待发货 |\n\n```ts\nconst total = 3;\n```" },
    ];
    const context = await newAppContext(browser(), { runtime: { status: "running", endpoint: endpointOf(gateway()) } });
    const page = await openInTheme(context, theme, `${ASSISTANT_PAGE}?core=${encodeURIComponent(`${platform.url}/api/v1`)}`);
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await page.getByText("最近 7 天共").waitFor();
    const report = await unreadable(page, "assistant chat");
    for (const [name, loaded] of ASSISTANT_TABS) {
      await page.getByRole("tab", { name, exact: true }).click();
      await page.getByTestId(loaded).first().waitFor();
      report.push(...(await unreadable(page, `assistant ${name}`)));
    }
    expect(report.join("\n")).toBe("");
  });
});
