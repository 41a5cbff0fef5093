import { describe, expect, it } from "vitest";
import { blockLibrary, findBlockDefinition } from "../../../../src/features/sites/content/blocks/block-library";
import type { BlockProps } from "../../../../src/features/sites/content/blocks/block-types";

const ALL = ["ext_copperfen_coloring"];

function render(type: string, props: BlockProps): HTMLElement {
  const definition = findBlockDefinition(type, ALL);
  if (!definition) throw new Error(`no block ${type}`);
  const template = document.createElement("template");
  template.innerHTML = definition.renderHtml(props);
  expect(template.content.children).toHaveLength(1);
  return template.content.firstElementChild as HTMLElement;
}

const gridColumns = (el: Element) => (el as HTMLElement).style.gridTemplateColumns || el.getAttribute("style") || "";

describe("renderHtml", () => {
  it("marks every fragment's root with the block id, for the defaults and for empty props", () => {
    for (const definition of blockLibrary) {
      for (const props of [{ ...definition.defaultProps }, {}]) {
        expect(render(definition.id, props).getAttribute("data-gjs-type")).toBe(definition.id);
      }
    }
  });

  it.each([
    ["hero", {}, ["标题文字", "副标题", "立即探索"]],
    ["cta", { heading: "", subtext: null }, ["限时优惠", "促销描述", "立即抢购"]],
    ["aplus", {}, ["📷 图片", "品牌故事", "描述文本..."]],
    ["brandStory", {}, ["我们的故事", "品牌故事..."]],
    ["aiWidget", {}, ["AI 智能导购", "有什么可以帮您？"]],
    ["adSlot", {}, ["📣 Sponsored", "未配置", "品牌合作位", "KorVEX Monetization · banner"]],
    ["adSlot", { format: "native", placement_id: "p-9" }, ["p-9", "KorVEX Monetization · native"]],
    ["richText", {}, ["在此输入富文本内容..."]],
  ])("%s with %j shows its fallback texts", (type, props, texts) => {
    const text = render(type, props).textContent ?? "";
    for (const expected of texts) expect(text).toContain(expected);
  });

  it.each([
    [{ limit: 0, columns: "" }, 4, 4],
    [{ limit: 12, columns: "3" }, 12, 3],
    [{ limit: "abc", columns: "2" }, 4, 2],
    [{ limit: "6", columns: 0 }, 6, 4],
    [{ limit: 1e9, columns: "4" }, 100, 4],
  ])("productGrid %j renders %i tiles in %i columns", (props, tiles, columns) => {
    const root = render("productGrid", props);
    const grid = root.children[1];
    expect(grid.children).toHaveLength(tiles);
    expect(grid.children[tiles - 1].textContent).toBe(`商品 ${tiles}`);
    expect(gridColumns(grid)).toContain(`repeat(${columns}, 1fr)`);
  });

  it.each([
    [5, 5, 3],
    [0, 3, 3],
    [2, 2, 2],
    ["x", 3, 3],
  ])("reviews count %j renders %i cards in %i columns", (count, cards, columns) => {
    const grid = render("reviews", { count }).children[1];
    expect(grid.children).toHaveLength(cards);
    expect(grid.textContent).toContain(`用户 ${cards}`);
    expect(gridColumns(grid)).toContain(`repeat(${columns}, 1fr)`);
  });

  it.each([
    ["2", "H2"],
    [2, "H2"],
    [1, "H1"],
    ["1", "H1"],
    ["3", "H1"],
    [undefined, "H1"],
  ])("heading level %j renders %s", (level, tag) => {
    expect(render("heading", { text: "T", level }).tagName).toBe(tag);
  });

  it("renders the kpf blocks with their classes", () => {
    expect(render("eyebrow", { text: "Kicker" }).outerHTML).toBe('<div data-gjs-type="eyebrow" class="kpf-lib-kicker">Kicker</div>');
    expect(render("lead", { text: "L" }).className).toBe("kpf-page-lead");
    const section = render("content-section", { heading: "", body: "B" });
    expect(section.tagName).toBe("SECTION");
    expect(section.className).toBe("kpf-content-sec");
    expect(section.innerHTML).toBe("<p>B</p>");
    expect(render("content-section", { heading: "H", body: "" }).innerHTML).toBe("<h2>H</h2>");
    const ext = render("ext_copperfen_coloring:share-studio", { anything: "x" });
    expect(ext.getAttribute("data-data-block")).toBe("ritual");
    expect(ext.getAttribute("aria-hidden")).toBe("true");
    expect(ext.innerHTML).toBe('<p class="kpf-flow-note">— ritual —</p>');
  });

  it.each([
    ["", "#"],
    ["/library", "/library"],
    ["https://shop.example/a?b=1&c=2", "https://shop.example/a?b=1&c=2"],
    ["#top", "#top"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["tel:+123", "tel:+123"],
    ["javascript:alert(1)", "#"],
    [" JavaScript:alert(1)", "#"],
    ["java\tscript:alert(1)", "#"],
    ["data:text/html,<script>x</script>", "#"],
    ["vbscript:x", "#"],
    ["products", "#"],
  ])("kpf-cta href %j links to %j", (href, expected) => {
    const link = render("kpf-cta", { label: "Go", href }).querySelector("a");
    expect(link?.getAttribute("href")).toBe(expected);
    expect(link?.className).toBe("kpf-btn kpf-btn-primary");
  });

  it.each([
    ["hero", "cta_link", "/products"],
    ["cta", "button_link", "/products"],
  ])("%s keeps its fallback link for an empty %s and refuses script links", (type, prop, fallback) => {
    expect(render(type, { [prop]: "" }).querySelector("a")?.getAttribute("href")).toBe(fallback);
    expect(render(type, { [prop]: "javascript:alert(1)" }).querySelector("a")?.getAttribute("href")).toBe("#");
    expect(render(type, { [prop]: "/sale" }).querySelector("a")?.getAttribute("href")).toBe("/sale");
  });

  it.each([
    ["#abc", "#abc"],
    ["#12345678", "#12345678"],
    ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
    ["teal", "teal"],
    ["red;background:url(x)", "#111"],
    ["#12;position:fixed", "#111"],
    ["expression(alert(1))", "#111"],
    ["", "#111"],
  ])("cta background %j is drawn as %j", (bg_color, expected) => {
    const style = render("cta", { bg_color }).getAttribute("style") ?? "";
    expect(style).toContain(`background:${expected};`);
    expect(style).not.toContain("url(");
    expect(style).not.toContain("position");
  });

  it.each([
    ["hero", "bg_image"],
    ["brandStory", "bg_image"],
    ["aplus", "image"],
  ])("%s quotes a checked %s address and drops an unsafe one", (type, prop) => {
    const tricky = render(type, { [prop]: 'https://cdn.example/a b"),url(javascript:x).png' });
    const style = [tricky, ...tricky.querySelectorAll("[style]")].map((el) => el.getAttribute("style")).join("|");
    expect(style).toContain('url("https://cdn.example/a%20b%22%29,url%28javascript:x%29.png")');
    for (const unsafe of ["javascript:alert(1)", "x);background:red", "data:image/svg+xml,<svg>"]) {
      const html = render(type, { [prop]: unsafe }).outerHTML;
      expect(html).not.toContain("url(");
    }
  });

  const HOSTILE = `"><script>alert(1)</script><img src=x onerror=alert(2)>'&`;

  it.each(blockLibrary.filter((d) => d.traits.length > 0).map((d) => [d.id]))(
    "%s turns hostile text in every prop into inert text",
    (type) => {
      const definition = findBlockDefinition(type, ALL)!;
      const props: BlockProps = {};
      for (const trait of definition.traits) props[trait.name] = HOSTILE;
      const root = render(type, props);
      expect(root.querySelectorAll("script, img")).toHaveLength(0);
      for (const el of [root, ...root.querySelectorAll("*")]) {
        for (const attr of el.getAttributeNames()) expect(attr).not.toMatch(/^on/);
        const href = el.getAttribute("href");
        if (href !== null) expect(href).toBe("#");
      }
      if (definition.traits.some((t) => t.type !== "select" && t.type !== "number" && !/link|href|image|color|^columns$/.test(t.name))) {
        expect(root.textContent).toContain(HOSTILE);
      }
    },
  );
});
