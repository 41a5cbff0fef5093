import { describe, expect, it } from "vitest";
import {
  blocksHoldTextForNumber,
  EXTENSIONS_LOAD_FAILED,
  extensionsFailureText,
  insertBlock,
  moveBlock,
  previewUrl,
  templateCategory,
  unloadableBlock,
  withoutIds,
} from "../../../../src/features/sites/content/editor/editor-model";
import type { PageBlock } from "../../../../src/features/sites/content/blocks/block-types";

const block = (id: string): PageBlock => ({ id, blockType: "lead", props: {} });
const five = ["a", "b", "c", "d", "e"].map(block);

describe("editor rules", () => {
  it.each([
    ["home", "home"],
    ["product", "pdp"],
    ["landing", "landing"],
  ] as const)("a %s page saves templates under %s", (kind, category) => {
    expect(templateCategory(kind)).toBe(category);
  });

  it.each([
    ["home", { version: 3, siteSlug: "acme" }, "http://svc:9/home?preview=1&v=3&site=acme"],
    ["home", { version: 0 }, "http://svc:9/home?preview=1&v=0"],
    ["home", {}, "http://svc:9/home?preview=1"],
    ["/promo/spring sale", { siteSlug: "a&b=c" }, "http://svc:9/promo/spring%20sale?preview=1&site=a%26b%3Dc"],
    ["x?y#z", { version: 1, siteSlug: "" }, "http://svc:9/x%3Fy%23z?preview=1&v=1"],
  ])("preview of %j with %j", (slug, options, url) => {
    expect(previewUrl("http://svc:9/", slug, options)).toBe(url);
  });

  it.each([
    [2, ["a", "b", "new", "c", "d", "e"]],
    [0, ["new", "a", "b", "c", "d", "e"]],
    [5, ["a", "b", "c", "d", "e", "new"]],
    [undefined, ["a", "b", "c", "d", "e", "new"]],
    [99, ["a", "b", "c", "d", "e", "new"]],
  ])("inserts at %j", (index, ids) => {
    expect(insertBlock(five, block("new"), index).map((b) => b.id)).toEqual(ids);
  });

  it.each([
    ["c", "up", ["a", "c", "b", "d", "e"]],
    ["c", "down", ["a", "b", "d", "c", "e"]],
    ["a", "up", ["a", "b", "c", "d", "e"]],
    ["e", "down", ["a", "b", "c", "d", "e"]],
    ["zz", "up", ["a", "b", "c", "d", "e"]],
  ] as const)("moves %s %s", (id, direction, ids) => {
    expect(moveBlock(five, id, direction).map((b) => b.id)).toEqual(ids);
  });

  it("strips template block ids and leaves other entries alone", () => {
    expect(withoutIds([{ id: "1", blockType: "hero" }, 3])).toEqual([{ blockType: "hero" }, 3]);
    expect(withoutIds(null)).toEqual([]);
  });
});

describe("a block the canvas cannot load", () => {
  it.each([
    ["an extension's block by its short type, the list failed", "piece-embed", "站点扩展列表加载失败：down", { label: "藏品嵌入(Piece)", reason: "站点扩展列表加载失败：down" }],
    ["an extension's block by its full type, the list failed", "ext_copperfen_coloring:ex-libris", EXTENSIONS_LOAD_FAILED, { label: "藏书票(Ex-libris)", reason: EXTENSIONS_LOAD_FAILED }],
    ["an extension's block, the extension not active", "collection-wall", null, { label: "馆藏墙(Collection)", reason: "所属扩展「ext_copperfen_coloring」未在本站启用" }],
    ["a type the library does not know, whatever the list", "marquee", EXTENSIONS_LOAD_FAILED, { label: "marquee", reason: "未知的模块类型「marquee」" }],
    ["another extension's full type", "ext_other:slider", null, { label: "ext_other:slider", reason: "未知的模块类型「ext_other:slider」" }],
    ["no type at all", "", null, { label: "—", reason: "未知的模块类型「」" }],
  ])("%s: named and said why", (_name, type, listFailure, expected) => {
    expect(unloadableBlock(type, listFailure)).toEqual(expected);
  });

  it.each([
    ["", EXTENSIONS_LOAD_FAILED],
    ["down", `${EXTENSIONS_LOAD_FAILED}：down`],
  ])("the list's failure %j reads %j", (message, text) => {
    expect(extensionsFailureText(message)).toBe(text);
  });
});

describe("blocks whose number field holds no number", () => {
  const reviews = (count: unknown): PageBlock => ({ id: "r", blockType: "reviews", props: { heading: "评价", count } });
  it.each([
    ["a number", [reviews(3)], false],
    ["an emptied field", [reviews("")], false],
    ["a text that reads as a number", [reviews("３")], false],
    ["a text that is no number", [reviews("abc")], true],
    ["a full-width digit and a letter", [reviews("１x")], true],
    ["a text field holding letters", [{ id: "h", blockType: "hero", props: { heading: "１x" } }], false],
    ["a block the canvas cannot load", [{ id: "p", blockType: "piece-embed", props: { count: "abc" } }], false],
  ])("%s: %s", (_name, blocks, holds) => {
    expect(blocksHoldTextForNumber(blocks, [])).toBe(holds);
  });
});
