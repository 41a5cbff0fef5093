import { describe, expect, it } from "vitest";
import { themeForTemplate } from "../../../src/features/sites/wizard/site-template";
import { accessHostText, canGoNext, createBody, createdSiteOf, regionText } from "../../../src/features/sites/wizard/wizard-rules";

const template = { id: "tpl_1", name: "T", description: "" };
const input = { selectedTemplate: template, siteName: "店", description: "", regionCountryCode: "us", regionCurrencyCode: "usd" };

describe("creation wizard rules", () => {
  it.each([
    [undefined, "modern"],
    [[], "modern"],
    [["outdoor", "modern"], "outdoor"],
    [[""], "modern"],
    [[3], "modern"],
  ])("theme_compatibility %j gives the theme %s", (themes, theme) => {
    expect(themeForTemplate({ theme_compatibility: themes as string[] | undefined })).toBe(theme);
  });

  it.each([
    ["选择模板", { selectedTemplate: null, siteName: "x" }, false],
    ["选择模板", { selectedTemplate: template, siteName: "" }, true],
    ["站点配置", { selectedTemplate: template, siteName: "  " }, false],
    ["站点配置", { selectedTemplate: null, siteName: " a" }, true],
    ["销售区域", { selectedTemplate: null, siteName: "" }, true],
    ["预览发布", { selectedTemplate: template, siteName: "a" }, false],
  ] as const)("on %s with %j next is %s", (step, state, allowed) => {
    expect(canGoNext(step, state)).toBe(allowed);
  });

  it("builds the body in the service's key order, without an empty description, the name as typed", () => {
    expect(Object.entries(createBody({ ...input, siteName: "  " })!)).toEqual([
      ["name", "  "],
      ["theme", "modern"],
      ["templateId", "tpl_1"],
      ["country_code", "us"],
      ["currency_code", "usd"],
    ]);
    expect(Object.keys(createBody({ ...input, description: "d" })!)).toEqual(["name", "theme", "templateId", "description", "country_code", "currency_code"]);
    expect(createBody({ ...input, siteName: "" })).toBeNull();
    expect(createBody({ ...input, selectedTemplate: null })).toBeNull();
  });

  it("lays the reply's top-level addresses over the created site", () => {
    const site = createdSiteOf({ site: { id: "s1", name: "n", slug: "n", primary_url: "old" }, primary_url: "http://n.test", system_hostname: "n.host" });
    expect(site).toMatchObject({ id: "s1", primary_url: "http://n.test", system_hostname: "n.host" });
    expect(createdSiteOf({ site: { id: "s1", primary_url: "kept" } })?.primary_url).toBe("kept");
    expect(createdSiteOf({ primary_url: "x" })).toBeNull();
  });

  it.each([
    [null, "创建后由系统分配"],
    [{ id: "s", name: "", status: "", slug: "brand", system_hostname: "sys.host" }, "sys.host"],
    [{ id: "s", name: "", status: "", slug: "brand" }, "brand.shops.test"],
    [{ id: "s", name: "", status: "", slug: "" }, "系统自动分配"],
  ])("the access host of %j is %s", (created, text) => {
    expect(accessHostText(created, "shops.test")).toBe(text);
  });

  it("describes the region, or the skipped default", () => {
    expect(regionText(false, "cn", "cny")).toBe("CN · CNY");
    expect(regionText(true, "cn", "cny")).toBe("美国 · USD（默认，已跳过）");
  });
});
