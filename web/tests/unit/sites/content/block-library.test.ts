import { describe, expect, it } from "vitest";
import {
  availableBlocks,
  blockLibrary,
  findBlockDefinition,
  newBlockId,
  resolveBlockType,
} from "../../../../src/features/sites/content/blocks/block-library";
import { normalizeStoredBlocks, toStoredBlocks } from "../../../../src/features/sites/content/blocks/stored-blocks";
import { plainToRichText, richTextToPlain } from "../../../../src/features/sites/content/blocks/rich-text";

const EXT = "ext_copperfen_coloring";
const ACTIVE = [EXT];

describe("library", () => {
  it("offers the fourteen plain entries everywhere and the seven extension blocks only where the extension is active", () => {
    const plain = availableBlocks([]).map((d) => d.id);
    expect(plain).toEqual([
      "hero", "productGrid", "richText", "aplus", "cta", "reviews", "brandStory", "aiWidget", "adSlot",
      "eyebrow", "heading", "lead", "content-section", "kpf-cta",
    ]);
    expect(availableBlocks(null)).toHaveLength(14);
    const withExtension = availableBlocks(["other", EXT]);
    expect(withExtension).toHaveLength(21);
    expect(withExtension.slice(14).map((d) => d.id)).toEqual([
      `${EXT}:piece-embed`, `${EXT}:collection-wall`, `${EXT}:pigment-cabinet`, `${EXT}:room-presence`,
      `${EXT}:illumination-replay`, `${EXT}:share-studio`, `${EXT}:ex-libris`,
    ]);
  });

  it("keeps the library defaults untouched by edits of a read block", () => {
    const [block] = normalizeStoredBlocks([{ blockType: "hero" }], []);
    block.props.heading = "changed";
    const [again] = normalizeStoredBlocks([{ blockType: "hero" }], []);
    expect(again.props.heading).toBe("标题文字");
    expect(blockLibrary[0].defaultProps.heading).toBe("标题文字");
    expect(Object.isFrozen(blockLibrary[0].defaultProps)).toBe(true);
  });

  it("makes block ids of the form blk_<ms>_<base36>", () => {
    expect(newBlockId()).toMatch(/^blk_\d+_[0-9a-z]{0,6}$/);
  });
});

describe("resolveBlockType and findBlockDefinition", () => {
  it.each([
    ["hero", [], "hero", true],
    ["piece-embed", ACTIVE, `${EXT}:piece-embed`, true],
    ["piece-embed", [], "piece-embed", false],
    [`${EXT}:piece-embed`, [], `${EXT}:piece-embed`, false],
    [`${EXT}:piece-embed`, ACTIVE, `${EXT}:piece-embed`, true],
    ["", ACTIVE, "", false],
    ["other:piece-embed", ACTIVE, "other:piece-embed", false],
    ["unknown", ACTIVE, "unknown", false],
    ["kpf-cta", [], "kpf-cta", true],
  ] as const)("%s with %j → %s (defined: %s)", (type, active, resolved, defined) => {
    expect(resolveBlockType(type, active)).toBe(resolved);
    expect(findBlockDefinition(type, active)?.id).toBe(defined ? resolved : undefined);
  });
});

describe("reading stored blocks", () => {
  it.each([
    ["type alone reads the defaults", { blockType: "hero" }, {
      heading: "标题文字", subheading: "副标题描述", cta_text: "立即探索", cta_link: "/products", bg_image: "", style: "fullwidth",
    }],
    ["one flat prop reads alone", { blockType: "hero", heading: "X" }, { heading: "X" }],
    ["a flat field beats the nested one", { blockType: "hero", props: { heading: "A", style: "split" }, heading: "B" }, { heading: "B", style: "split" }],
    ["rich text null reads as empty", { blockType: "richText", content: null }, { content: "" }],
    ["rich text string reads unchanged", { blockType: "richText", content: "a\nb" }, { content: "a\nb" }],
    ["rich text document reads as lines", { blockType: "richText", props: { content: plainToRichText("x\n\ny") } }, { content: "x\n\ny" }],
    ["unknown type keeps only its nested props", { blockType: "mystery", props: { a: 1 }, b: 2 }, { a: 1 }],
  ])("%s", (_name, stored, props) => {
    const [block] = normalizeStoredBlocks([stored], []);
    expect(block.props).toEqual(props);
  });

  it("keeps the stored id, makes one when missing, drops blockName", () => {
    const [kept, made] = normalizeStoredBlocks([{ id: "b1", blockType: "lead", blockName: "x" }, { id: "", blockType: "lead" }], []);
    expect(kept.id).toBe("b1");
    expect(made.id).toMatch(/^blk_/);
    expect(toStoredBlocks([kept])[0]).not.toHaveProperty("blockName");
  });

  it("keeps entries that are not objects in their places, writes them back as they came, and keeps a non-list as one such entry", () => {
    const stored = [null, 3, "hero", ["hero"], { blockType: "lead" }, { blockType: 7 }];
    const blocks = normalizeStoredBlocks(stored, []);
    expect(blocks.map((b) => [b.blockType, b.storedEntry])).toEqual([
      ["", { value: null }],
      ["", { value: 3 }],
      ["", { value: "hero" }],
      ["", { value: ["hero"] }],
      ["lead", undefined],
      ["", undefined],
    ]);
    expect(new Set(blocks.map((b) => b.id)).size).toBe(stored.length);
    expect(toStoredBlocks(blocks).slice(0, 4)).toEqual([null, 3, "hero", ["hero"]]);
    expect(toStoredBlocks(blocks)).toHaveLength(stored.length);
    expect(normalizeStoredBlocks({ blockType: "hero" }, []).map((b) => b.storedEntry)).toEqual([{ value: { blockType: "hero" } }]);
    expect(normalizeStoredBlocks("not json", []).map((b) => b.storedEntry)).toEqual([{ value: "not json" }]);
    expect(normalizeStoredBlocks(undefined, [])).toEqual([]);
    expect(normalizeStoredBlocks(null, [])).toEqual([]);
  });

  const listOfTwo = [{ blockType: "hero", heading: "春茶上新" }, { blockType: "lead", text: "Hello" }];
  it.each([
    ["a JSON text of the list", JSON.stringify(listOfTwo)],
    ["an object keyed by position", { "0": listOfTwo[0], "1": listOfTwo[1] }],
    ["a JSON text of an object keyed by position", JSON.stringify({ "0": listOfTwo[0], "1": listOfTwo[1] })],
  ])("reads %s as the list, and writes it back whole", (_name, stored) => {
    const blocks = normalizeStoredBlocks(stored, []);
    expect(blocks.map((b) => b.blockType)).toEqual(["hero", "lead"]);
    expect(toStoredBlocks(blocks)).toEqual(listOfTwo);
  });

  it("reads a short extension type as the extension's block where it is active", () => {
    const [block] = normalizeStoredBlocks([{ blockType: "piece-embed", piece_id: "p1" }], ACTIVE);
    expect(block.blockType).toBe(`${EXT}:piece-embed`);
    expect(block.props).toEqual({});
  });
});

describe("writing blocks", () => {
  it.each([
    ["extension block with the extension list unknown", [{ blockType: "piece-embed", piece_id: "p1", layout: { w: 2 } }], []],
    ["extension block on a site with the extension", [{ blockType: `${EXT}:piece-embed`, piece_id: "p1" }], ACTIVE],
    ["unknown type", [{ blockType: "mystery", a: 1, b: "two" }], []],
    ["built-in block with a field no trait reads", [{ blockType: "hero", heading: "H", tracking: "t1" }], []],
    ["rich text with an empty middle line", [{ blockType: "richText", content: plainToRichText("one\n\nthree") }], []],
  ])("%s round-trips unchanged", (_name, stored, active) => {
    expect(toStoredBlocks(normalizeStoredBlocks(stored, active))).toEqual(stored);
  });

  it("never writes id or props, also when a prop carries those names", () => {
    const written = toStoredBlocks([
      { id: "b1", blockType: "hero", props: { heading: "H", id: "evil", props: { x: 1 }, blockType: "other" } },
    ]);
    expect(written).toEqual([{ blockType: "hero", heading: "H" }]);
  });

  it("writes a rich text prop the user did not change exactly as stored, and an edited one anew", () => {
    const text = (t: string, format = 0) => ({ type: "text", version: 1, text: t, format, mode: "normal", style: "", detail: 0 });
    const content = { root: { type: "root", version: 1, direction: null, format: "", indent: 0, children: [
      { type: "paragraph", version: 1, direction: null, format: "", indent: 0, children: [
        text("普通 "), text("加粗", 1), { type: "link", version: 1, url: "https://tea.example/spring", children: [text("春茶")] },
      ] },
    ] } };
    const [block] = normalizeStoredBlocks([{ blockType: "richText", content }], []);
    expect(toStoredBlocks([block])).toEqual([{ blockType: "richText", content }]);
    const [edited] = toStoredBlocks([{ ...block, props: { ...block.props, content: "新的" } }]) as Array<Record<string, unknown>>;
    expect(edited.content).toEqual(plainToRichText("新的"));
  });

  it("writes rich text as a document of paragraphs", () => {
    const [stored] = toStoredBlocks([{ id: "b", blockType: "richText", props: { content: "a\n\nb" } }]) as Array<Record<string, unknown>>;
    const root = (stored.content as ReturnType<typeof plainToRichText>).root;
    expect(root).toMatchObject({ type: "root", version: 1, direction: null, format: "", indent: 0 });
    expect(root.children.map((p) => p.children.length)).toEqual([1, 0, 1]);
    expect(root.children[0]).toEqual({
      type: "paragraph", version: 1, direction: null, format: "", indent: 0,
      children: [{ type: "text", version: 1, text: "a", format: 0, mode: "normal", style: "", detail: 0 }],
    });
  });

  it("keeps a hostile __proto__ key as plain data", () => {
    const stored = JSON.parse('[{"blockType":"mystery","__proto__":{"polluted":true}}]');
    const [block] = normalizeStoredBlocks(stored, []);
    expect((block.extraFields as Record<string, unknown>).polluted).toBeUndefined();
    expect(JSON.stringify(toStoredBlocks([block]))).toBe('[{"blockType":"mystery","__proto__":{"polluted":true}}]');
  });
});

describe("rich text", () => {
  it.each([
    [null, ""],
    [undefined, ""],
    [42, ""],
    ["plain", "plain"],
    [{}, ""],
    [{ root: "x" }, ""],
    [{ root: { children: "not a list" } }, ""],
    [{ root: { type: "root", children: [{ type: "paragraph", children: [{ text: "a" }, { text: "b", children: [{ text: "ignored" }] }] }] } }, "ab"],
    [{ root: { children: [{ type: "paragraph", children: [{ text: "a" }] }, { type: "paragraph" }, { type: "paragraph" }] } }, "a"],
    [{ root: { children: [{ type: "quote", children: [{ text: "q" }] }, { type: "paragraph", children: [{ text: "p" }] }] } }, "qp"],
  ])("%j reads as %j", (value, text) => {
    expect(richTextToPlain(value)).toBe(text);
  });

  it.each([["one\n\nthree"], ["single"], [""], ["tail\n\n"]])("%j round-trips without trailing line feeds", (text) => {
    expect(richTextToPlain(plainToRichText(text))).toBe(text.replace(/\n+$/, ""));
  });
});
