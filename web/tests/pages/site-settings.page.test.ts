// Checkout setup and the site settings in the application against the fake site service.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { siteFixture } from "../fakes/site/fixtures";
import { openSignedIn, screenshot, siteService, usePageBrowser } from "./harness";
import { closeContextAfterEach } from "./site-waits";

const browser = usePageBrowser();
const keepContext = closeContextAfterEach();

async function enterSite(): Promise<Page> {
  const { context, page } = await openSignedIn(browser());
  keepContext(context);
  await page.getByTestId("site-manage-btn").first().click();
  await page.getByTestId("site-overview").waitFor();
  return page;
}

const section = (page: Page, key: string) => page.locator(`[data-workspace="${key}"]`).first().click();

describe("checkout setup", () => {
  it("initialises checkout with one click from the overview, then shows the connected provider and the shipping method", async () => {
    await siteService().seed({ sites: [siteFixture(1, { region_id: null })], regions: [] });
    const page = await enterSite();
    const banner = page.getByTestId("checkout-readiness-banner");
    await banner.waitFor();
    await screenshot(page, "checkout-banner");
    await banner.getByRole("button", { name: "一键初始化结账配置" }).click();
    await banner.waitFor({ state: "detached" });
    expect((await siteService().requests({ method: "POST", path: "/api/admin/stores/:id/checkout-readiness" })).length).toBe(1);

    await section(page, "payments");
    await page.locator('[data-testid="provider-pp_system_default"][data-connected="true"]').waitFor();
    await screenshot(page, "checkout-payments");
    await section(page, "shipping");
    await page.getByRole("grid", { name: "shipping methods" }).getByText("USD 10.00").waitFor();
    await screenshot(page, "checkout-shipping");
  });
});


const storyExtension = {
  id: "ext_tales",
  displayName: "故事集",
  displayNameI18n: { "en-US": "Tales" },
  version: "2.1.0",
  status: "active",
  scope: "site",
  locales: ["zh-CN", "en"],
  defaultLocale: "zh-CN",
  publisher: "Copperfen Studio",
  installed_at: "2025-03-01T08:00:00.000Z",
  enabled_at: "2025-03-02T08:00:00.000Z",
  contentSchema: {
    type: "object",
    properties: { headline: { type: "string", title: "标题", i18n: { title: { "en-US": "Headline" } } } },
  },
  settingsSchema: { type: "object", properties: { accent: { type: "string", ui: { widget: "color" }, title: "主色" } } },
  admin: {
    summary: "品牌故事与卷册",
    tabs: [
      { key: "content", kind: "cms", label: "内容", schema: { source: "contentSettings" }, resources: [{ type: "payloadCollection", ref: "story", key: "stories", label: "故事" }] },
    ],
  },
  values: { settings: { accent: "#5b7a47" }, content: { headline: "山川" }, contentByLocale: { "zh-CN": { headline: "山川" } } },
};

describe("site settings", () => {
  it("binds a custom domain, shows its DNS records and verifies it", async () => {
    await siteService().seed({ sites: [siteFixture(1)] });
    const page = await enterSite();
    await section(page, "settings");
    await page.getByTestId("site-settings-page").waitFor();
    await screenshot(page, "settings-general");
    await page.getByRole("tab", { name: "域名 & DNS" }).click();
    await page.getByTestId("site-settings-domain-input").fill("shop.example.com");
    await page.getByTestId("site-settings-bind-domain-btn").click();
    await page.getByTestId("dns-guide").waitFor();
    expect(await page.getByTestId("site-settings-domain-status").textContent()).toBe("待验证 DNS");
    await screenshot(page, "settings-domain");
    await page.getByTestId("site-settings-verify-domain-btn").click();
    await page.getByText("所有权已验证，自定义域名已对外解析。").waitFor();
    expect(await page.getByTestId("site-settings-domain-status").textContent()).toBe("已验证");
  });

  it("edits an extension's content in two languages and saves both", async () => {
    await siteService().seed({
      sites: [siteFixture(1)],
      extensionSettings: { site_1: [storyExtension] },
      stories: [{ id: "st_1", site_id: "site_1", locale: "zh-CN", title: "铜沼的清晨", slug: "dawn", status: "published" }],
    });
    const page = await enterSite();
    await section(page, "settings");
    await page.getByRole("tab", { name: "扩展设置" }).click();
    await page.getByTestId("extension-console-row-ext_tales").waitFor();
    await page.getByRole("tablist", { name: "Tales extension console" }).getByRole("tab", { name: "内容" }).click();
    await page.getByTestId("stories-editor").getByText("铜沼的清晨").waitFor();
    expect(await page.getByTestId("stories-editor").getByTestId("story-status").textContent()).toBe("published");
    await page.getByTestId("extension-field-content-headline").fill("山川与湖");
    await page.getByRole("tablist", { name: "Tales 内容语言" }).getByRole("tab", { name: "en" }).click();
    await page.locator('[data-testid="stories-editor"][data-locale="en"]').getByText("暂无故事内容。").waitFor();
    await page.getByTestId("extension-field-content-headline").fill("Mountains");
    await screenshot(page, "settings-extensions");
    await page.getByTestId("extension-settings-save-ext_tales").click();
    await page.getByText("扩展设置已保存").waitFor();
    const [save] = await siteService().requests({ method: "PATCH", path: "/api/admin/stores/:id/extensions/:ext/settings" });
    expect(save.body).toEqual({
      settings: { accent: "#5b7a47" },
      content: { headline: "山川与湖" },
      contentByLocale: { "zh-CN": { headline: "山川与湖" }, en: { headline: "Mountains" } },
    });
    const storyLists = await siteService().requests({ method: "GET", path: "/api/admin/stories" });
    const queries = storyLists.map((r) => r.query);
    expect(queries[0]).toBe("?site_id=site_1&locale=zh-CN");
    expect(queries).toContain("?site_id=site_1&locale=en");
  });
});
