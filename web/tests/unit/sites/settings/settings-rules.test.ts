import { describe, expect, it } from "vitest";
import { consoleLabels } from "../../../../src/features/sites/settings/extensions/console-labels";
import { consoleTabsOf, copyHoldsTextForNumber, saveBodyOf, withLocaleContent, workingCopyOf } from "../../../../src/features/sites/settings/extensions/extension-entry";
import { localeChain, pickLocalized } from "../../../../src/features/sites/settings/extensions/locale";
import { cutToRoots, defaultOf, holdsTextForNumber, propertiesOf, setAtPath } from "../../../../src/features/sites/settings/extensions/schema";
import { mergeStory, toStory } from "../../../../src/features/sites/settings/stories/story-model";
import { domainStatusOf, isValidDomain, taxRateOf, taxRefusal, verifyReasonText } from "../../../../src/features/sites/settings/settings-model";

describe("site settings rules", () => {
  it.each([
    ["shop.example.com", true],
    ["Shop-1.Example.COM", true],
    ["a.io", true],
    ["https://shop.example.com", false],
    ["shop.example.com.", false],
    ["my_shop.example.com", false],
    ["shop.example.com:8080", false],
    ["localhost", false],
    ["shop.example.c0m", false],
    ["shop.example.c", false],
    ["-shop.example.com", false],
    ["shop-.example.com", false],
    ["shop .example.com", false],
    ["shop.example.com/path", false],
    ["", false],
  ])("isValidDomain(%j) is %s", (text, valid) => expect(isValidDomain(text)).toBe(valid));

  it.each([
    ["token_mismatch", "未找到匹配的 TXT 记录，请确认已按指引配置且 DNS 已生效"],
    ["dns_error", "DNS 查询失败，记录可能尚未传播，请稍后重试"],
    ["no_token", "缺少验证令牌，请重新绑定域名以生成"],
    ["registrar_locked", "registrar_locked"],
    [undefined, "验证未通过"],
    ["", "验证未通过"],
  ])("verification reason %j", (reason, text) => expect(verifyReasonText(reason)).toBe(text));

  it.each([
    [undefined, "unbound"],
    ["pending_dns", "pending_dns"],
    ["weird", "unbound"],
    ["toString", "unbound"],
  ])("domain status %j counts as %s", (status, known) => expect(domainStatusOf(status)).toBe(known));

  it.each([
    ["0", 0],
    ["100", 100],
    ["7.5", 7.5],
    ["100.5", null],
    ["100.0000000000000001", null],
    ["-0.0000000000000001", null],
    ["100.000", 100],
    ["-1", null],
    ["", null],
    ["abc", null],
    ["7abc", null],
    ["8.8750", 8.875],
    ["12.3456789012345678", null],
    ["99.99999999999999999", null],
  ])("tax rate %j is %j", (text, rate) => expect(taxRateOf(text)).toBe(rate));

  it.each([
    ["12.3456789012345678", "最多 4 位小数"],
    ["100.5", "请输入 0–100 之间的税率"],
    ["abc", "请输入 0–100 之间的税率"],
  ])("a save of the tax text %j says %j", (text, line) => expect(taxRefusal(text)).toBe(line));
});

describe("languages", () => {
  it.each([
    ["zh-TW", ["zh-TW", "zh", "zh-CN", "en-US", "en"]],
    ["fr", ["fr", "en-US", "en", "zh-CN", "zh"]],
    ["en-GB", ["en-GB", "en", "en-US", "zh-CN", "zh"]],
    ["", ["zh-CN", "zh", "en-US", "en"]],
  ])("localeChain(%j)", (language, chain) => expect(localeChain(language)).toEqual(chain));

  it.each([
    ["Base", { "zh-CN": "中文" }, "en-US", "中文"],
    ["Base", { "en-US": "English" }, "zh-CN", "English"],
    ["Base", { "zh-CN": "" }, "zh-CN", "Base"],
    ["Base", undefined, "zh-CN", "Base"],
    ["Base", "not a map", "zh-CN", "Base"],
    ["Base", { fr: "Français", "zh-CN": "中文" }, "fr", "Français"],
  ])("pickLocalized(%j, %j, %j)", (base, map, language, text) => expect(pickLocalized(base, map, language)).toBe(text));

  it("labels follow the chain", () => {
    expect(consoleLabels("en-GB").save).toBe("Save extension settings");
    expect(consoleLabels("fr").save).toBe("Save extension settings");
    expect(consoleLabels("zh-TW").save).toBe("保存扩展设置");
  });
});

describe("schemas", () => {
  it.each([
    [{ default: "x", type: "number" }, "x"],
    [{ type: "object", properties: { a: { type: "integer" }, b: { type: "boolean" }, c: {} } }, { a: 0, b: false, c: "" }],
    [{ type: "array" }, []],
    [{ type: "number" }, 0],
    [{}, ""],
    [{ properties: { a: { type: "number" } } }, ""],
    [{ type: "object", properties: { __proto__: { default: 1 }, constructor: { default: 2 }, ok: { default: 3 } } }, { ok: 3 }],
  ])("defaults of %j", (node, value) => expect(defaultOf(node)).toEqual(value));

  it("sets values at paths, creating objects and lists, and never through a prototype name", () => {
    expect(setAtPath({ a: 1 }, ["b", "c"], 2)).toEqual({ a: 1, b: { c: 2 } });
    expect(setAtPath({ list: [{ x: 1 }, { x: 2 }] }, ["list", 1, "x"], 5)).toEqual({ list: [{ x: 1 }, { x: 5 }] });
    const before = {};
    expect(setAtPath(before, ["__proto__", "polluted"], true)).toBe(before);
    expect(setAtPath({}, ["constructor", "prototype", "polluted"], true)).toEqual({});
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(propertiesOf(JSON.parse('{"properties":{"__proto__":{"type":"string"},"name":{}}}')).map(([k]) => k)).toEqual(["name"]);
  });

  it("cuts a schema to its roots in their order, skipping missing ones", () => {
    const node = { type: "object", properties: { a: { type: "string" }, b: { type: "number" } } };
    expect(Object.keys(cutToRoots(node, ["b", "missing"]).properties as object)).toEqual(["b"]);
    expect(cutToRoots(node, [])).toBe(node);
  });
});

describe("extension entries", () => {
  const labels = consoleLabels("zh-CN");
  it("synthesises tabs: overview first, content only with content properties", () => {
    expect(consoleTabsOf({ settingsSchema: { properties: { a: {} } }, contentSchema: {} }, labels).map((t) => t.label)).toEqual(["概览", "基础设置"]);
    expect(consoleTabsOf({ contentSchema: { properties: { t: {} } }, settingsSchema: { properties: { a: {} } } }, labels).map((t) => t.key)).toEqual([
      "overview",
      "content",
      "settings",
    ]);
    expect(consoleTabsOf({ admin: { tabs: [{ key: "brand", kind: "brand", label: "品牌" }] } }, labels).map((t) => t.key)).toEqual(["overview", "brand"]);
    expect(consoleTabsOf({ admin: "QC" }, labels).map((t) => t.key)).toEqual(["overview"]);
  });

  it("edits of a second language keep the default language's content; saving sends both", () => {
    const entry = {
      id: "ext",
      locales: ["en", "zh-CN"],
      defaultLocale: "zh-CN",
      contentSchema: { type: "object", properties: { headline: { type: "string" } } },
      values: { settings: { a: 1 }, content: { headline: "你好" }, contentByLocale: { "zh-CN": { headline: "你好" } } },
    };
    const copy = workingCopyOf(entry);
    expect(copy.contentByLocale).toEqual({ en: { headline: "" }, "zh-CN": { headline: "你好" } });
    const edited = withLocaleContent(entry, copy, "en", { headline: "Hello" });
    expect(edited.content).toEqual({ headline: "你好" });
    expect(saveBodyOf(entry, edited)).toEqual({
      settings: { a: 1 },
      content: { headline: "你好" },
      contentByLocale: { en: { headline: "Hello" }, "zh-CN": { headline: "你好" } },
    });
  });

  it("a working copy of a value that is not JSON-shaped falls back to defaults", () => {
    const copy = workingCopyOf({ values: "QC", settingsSchema: { type: "object", properties: { n: { type: "number" } } } });
    expect(copy).toEqual({ settings: { n: 0 }, content: {}, contentByLocale: { en: {} } });
  });
});

describe("stories", () => {
  it("merges a reply over its id or puts it first", () => {
    const list = [toStory({ id: "s1", title: "一" }), toStory({ id: "s2", title: "二" })];
    expect(mergeStory(list, toStory({ id: "s2", title: "二改", status: "published" })).map((s) => [s.id, s.title, s.status])).toEqual([
      ["s1", "一", ""],
      ["s2", "二改", "published"],
    ]);
    expect(mergeStory(list, toStory({ id: "s3", title: "三" })).map((s) => s.id)).toEqual(["s3", "s1", "s2"]);
  });
});

describe("number fields of an extension's settings", () => {
  const schema = {
    type: "object",
    properties: {
      limit: { type: "integer" },
      ratio: { type: "number" },
      name: { type: "string" },
      nested: { type: "object", properties: { depth: { type: "number" } } },
      steps: { type: "array", items: { type: "integer" } },
    },
  };
  it.each([
    ["numbers everywhere", { limit: 3, ratio: 0.5, name: "abc", nested: { depth: 2 }, steps: [1, 2] }, false],
    ["a text that reads as a number, as the service may store it", { limit: "3", ratio: "０．５" }, false],
    ["an empty text", { limit: "" }, false],
    ["a text that is no number", { limit: "abc" }, true],
    ["a full-width digit and a letter", { ratio: "１x" }, true],
    ["deep in an object", { nested: { depth: "12abc" } }, true],
    ["in a list", { steps: [1, "x"] }, true],
    ["a text field's text", { name: "１x" }, false],
  ])("%s: refused %s", (_name, value, refused) => {
    expect(holdsTextForNumber(schema, value)).toBe(refused);
  });

  it("a save is refused for a text that is no number in any language's content", () => {
    const entry = { id: "ext_1", settingsSchema: schema, contentSchema: schema, locales: ["zh-CN", "en"], defaultLocale: "zh-CN", values: {} };
    const copy = workingCopyOf(entry);
    expect(copyHoldsTextForNumber(entry, copy)).toBe(false);
    expect(copyHoldsTextForNumber(entry, withLocaleContent(entry, copy, "en", { limit: "abc" }))).toBe(true);
    expect(copyHoldsTextForNumber(entry, { ...copy, settings: { ratio: "１x" } })).toBe(true);
  });
});
