// The storefront's entry pages in the real program (WebKitGTK) against the stand-ins: the demo
// user signs in through the login page, lands on the dashboard with the enterprise's totals,
// creates a site with the wizard and enters its overview; the site list and the Amazon builder
// are shown too. Screens are looked at at the window's default size and at its smallest
// (900 × 560): with KORVEX_SCREENSHOTS=<folder> a picture of each is written there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { captureScreen, signIn, has } from "./webdriver.mjs";
import { startStandinProgram } from "./standins.mjs";

const text = (css) => `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`;
const SMALLEST = { width: 900, height: 560 };

/** The figure of the dashboard's stat card with this label. */
const statValue = (label) => `
  const card = [...document.querySelectorAll('[data-testid="stat-card"]')]
    .find((c) => c.querySelector("p")?.textContent === ${JSON.stringify(label)});
  return card?.querySelector(".stat-number")?.textContent ?? null;`;

async function settle(app) {
  await app.executeAsync(`const done = arguments[0];
    Promise.all([...document.images].map((img) => img.decode().catch(() => {})))
      .then(() => document.fonts.ready)
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
}

async function clickTestId(app, id) {
  await app.waitFor(has(`[data-testid="${id}"]`), { timeoutMs: 60_000 });
  await app.click(await app.findElement(`[data-testid="${id}"]`));
}

/** Types into a field found by its test id (the field itself or an input inside it). */
async function typeInto(app, id, value) {
  const element = app.elementOf(
    await app.execute(`const el = document.querySelector(${JSON.stringify(`[data-testid="${id}"]`)});
      return el && (el.matches("input,textarea") ? el : el.querySelector("input,textarea"));`),
  );
  assert.ok(element, `no field ${id}`);
  await app.type(element, value);
}

test("sign in, the dashboard's totals, a site created with the wizard and its overview, in the real program", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const shots = process.env.KORVEX_SCREENSHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  const look = async (app, name) => {
    if (!shots) return;
    await settle(app);
    captureScreen(join(shots, `webkit-${name}.png`));
  };
  const run = await startStandinProgram({ signIn: false });
  try {
    const { app, standins } = run;
    const siteCount = standins.site.state.sites.length;
    const orders = standins.site.state.orders;
    const defaultRect = await app.windowRect();

    assert.equal(await signIn(app, standins.user), "app");
    await app.waitFor(has('[data-testid="site-dashboard"]'), { timeoutMs: 60_000 });
    assert.equal(await app.execute(statValue("站点数")), String(siteCount));
    assert.equal(await app.execute(statValue("订单数")), String(orders.length));
    const gmv = await app.execute(statValue("GMV"));
    const total = orders.reduce((sum, order) => sum + order.total, 0) / 100;
    assert.match(gmv, /^\$[\d,]+(\.\d{1,2})?$/);
    assert.equal(Number(gmv.slice(1).replaceAll(",", "")), total);
    assert.equal(await app.execute(`return document.querySelectorAll('[data-testid="site-card"]').length`), siteCount);
    await look(app, "dashboard");
    await app.setWindowRect(SMALLEST);
    await look(app, "dashboard-minimum");
    await app.setWindowRect({ width: defaultRect.width, height: defaultRect.height });

    // The wizard, from the dashboard's "新建站点".
    await clickTestId(app, "new-site-btn");
    await app.waitFor(has('[data-testid="template-card"] img'), { timeoutMs: 60_000 });
    await app.execute(`[...document.querySelectorAll('[data-testid="template-card"]')].find((c) => c.textContent.includes("砚川 Kestrow")).click();`);
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="template-card"]')].some((c) => c.textContent.includes("已选择"))`);
    await look(app, "wizard-templates");
    await clickTestId(app, "wizard-next-btn");
    await typeInto(app, "site-name-input", "星河茶器");
    await clickTestId(app, "wizard-next-btn");
    await clickTestId(app, "region-skip-btn");
    await app.waitFor(has('[data-testid="region-skipped"]'));
    await look(app, "wizard-region");
    await clickTestId(app, "wizard-next-btn");
    await app.waitFor(has('[data-testid="template-preview-phone"] img'));
    await look(app, "wizard-publish");
    await app.setWindowRect(SMALLEST);
    await look(app, "wizard-publish-minimum");
    await app.setWindowRect({ width: defaultRect.width, height: defaultRect.height });
    await clickTestId(app, "create-site-btn");

    await app.waitFor(has('[data-testid="site-overview"]'), { timeoutMs: 60_000 });
    await app.waitFor(`return document.querySelector('[data-testid="breadcrumb-site"]')?.textContent === "星河茶器"`);
    const created = standins.site.requests({ method: "POST", path: "/api/admin/stores" });
    assert.equal(created.length, 1);
    assert.deepEqual(created[0].body, { name: "星河茶器", theme: "outdoor", templateId: "tpl_kestrow", country_code: "us", currency_code: "usd" });
    assert.equal(created[0].headers.authorization?.startsWith("Bearer "), true);
    assert.equal(await app.execute(text('[data-testid="breadcrumb-section"]')), "概览");
    await look(app, "workspace-overview");
    await app.setWindowRect(SMALLEST);
    await look(app, "workspace-overview-minimum");
    await app.setWindowRect({ width: defaultRect.width, height: defaultRect.height });

    // The site list and the Amazon builder's form.
    await clickTestId(app, "back-to-site-list");
    await app.waitFor(has('[data-testid="site-list"] [data-testid="site-card"]'), { timeoutMs: 60_000 });
    assert.equal(await app.execute(`return document.querySelectorAll('[data-testid="site-card"]').length`), siteCount + 1);
    await look(app, "site-list");
    await clickTestId(app, "build-from-amazon-btn");
    await typeInto(app, "builder-asin-input", "B0C1X2Y3Z4,B0D5E6F7G8");
    await app.waitFor(`return document.querySelector('[data-testid="builder-asin-count"]')?.textContent.includes("已识别 2 个 ASIN")`);
    await look(app, "builder-input");
    await clickTestId(app, "builder-start-btn");
    await app.waitFor(has('[data-testid="builder-draft"]'), { timeoutMs: 60_000 });
    await look(app, "builder-review");
    await app.setWindowRect(SMALLEST);
    await look(app, "builder-review-minimum");
  } finally {
    await run.close();
  }
});
