// The import's requests away from the page's thread: the products handed over in bounded slices
// one at a time, in order and whole; failures told as the site service client tells them.

import { describe, expect, it } from "vitest";
import type { JsonObject } from "../../../../src/features/sites/api/site-records";
import { importRequestHandler, jsonWeight, slicesOf, type HandlerMessage, type PageMessage } from "../../../../src/features/sites/import/import-requests";
import { shownText } from "../../../../src/features/sites/import/import-rules";
import { testToken, useFakeSite } from "../../support/fake-site";

const site = useFakeSite();

const product = (n: number, description = `第 ${n} 个商品`) => ({ title: `商品 ${n}`, description, source_type: "csv", images: [{ remote_url: `http://img/${n}.png` }], variants: [] });

describe("slices of products", () => {
  it("weighs about as much as the JSON, and no further than asked", () => {
    for (const value of [product(1), product(2, "x".repeat(5000)), [product(3), product(4)]]) {
      const weight = jsonWeight(value);
      const json = JSON.stringify(value).length;
      expect(weight).toBeGreaterThan(json * 0.8);
      expect(weight).toBeLessThan(json * 1.2);
    }
    const many = Array.from({ length: 100_000 }, (_, i) => product(i));
    expect(jsonWeight(many, 10_000)).toBeLessThan(11_000);
  });

  it.each([
    ["light products", Array.from({ length: 1000 }, (_, i) => product(i)), 10_000],
    ["a huge cell among them", [product(1), product(2, "长".repeat(200_000)), product(3), product(4)], 10_000],
    ["a product of five thousand columns among them", [product(1), { ...product(2), ...Object.fromEntries(Array.from({ length: 5000 }, (_, i) => [`column_${i}`, `值 ${i}`])) }, product(3)], 10_000],
    ["one product", [product(1)], 10_000],
    ["none", [], 10_000],
  ])("%s: every product once, in order, each slice within the limit or alone", (_name, products, limit) => {
    const slices = [...slicesOf(products, limit)];
    expect(slices.flat()).toEqual(products);
    for (const slice of slices) {
      expect(slice.length).toBeGreaterThan(0);
      if (slice.length > 1) expect(jsonWeight(slice)).toBeLessThanOrEqual(limit + slice.length + 2);
    }
    // Not cut finer than it needs: two slices in a row would not have fitted in one.
    for (let i = 1; i < slices.length; i++) expect(jsonWeight([...slices[i - 1], ...slices[i]])).toBeGreaterThan(limit);
  });
});

describe("a row's texts", () => {
  it.each([
    ["短标题", 500, "短标题"],
    ["a".repeat(500), 500, "a".repeat(500)],
    ["a".repeat(501), 500, "a".repeat(500)],
    // A character outside the basic plane on the cut: not split in two.
    [`${"a".repeat(499)}😀b`, 500, "a".repeat(499)],
    [`${"a".repeat(498)}😀b`, 500, `${"a".repeat(498)}😀`],
  ])("%#: cut to %i characters", (text, limit, shown) => {
    expect(shownText(text, limit)).toBe(shown);
  });
});

/** Runs the handler against the fake service: the messages it answers, until one ends the request. */
function handler() {
  const answers: HandlerMessage[] = [];
  let wake = () => {};
  const handle = importRequestHandler((message) => {
    answers.push(message);
    wake();
  });
  const next = async (): Promise<HandlerMessage> => {
    while (answers.length === 0) await new Promise<void>((resolve) => (wake = resolve));
    return answers.shift()!;
  };
  return { send: (message: PageMessage) => handle(message), next, pending: () => answers.length };
}

const I = "/api/admin/import";
/** The running test's headers (the fake refuses an earlier test's token). */
const jsonHeaders = () => ({ "Content-Type": "application/json", Authorization: `Bearer ${testToken()}` });

describe("the requests' handler", () => {
  it("hands the preview's products over one slice each time it is asked, then its warnings", async () => {
    const products = Array.from({ length: 3000 }, (_, i) => product(i));
    site.seed({ importPreviews: { amazon: { products: [...products, "not a product"], warnings: ["第 7 行无法解析", ""] } } });
    const h = handler();
    h.send({ type: "preview", url: `${site.url}${I}/preview`, headers: jsonHeaders(), json: JSON.stringify({ source_type: "amazon", urls: ["u"] }) });
    const taken: JsonObject[] = [];
    for (;;) {
      h.send({ type: "next" });
      const message = await h.next();
      // Nothing more comes until the page asks again.
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(h.pending()).toBe(0);
      if (message.type === "done") {
        expect(message.warnings).toEqual(["第 7 行无法解析"]);
        break;
      }
      expect(message.type).toBe("products");
      if (message.type === "products") taken.push(...message.products);
    }
    expect(taken).toEqual(products);
    const [preview] = site.requests({ method: "POST", path: `${I}/preview` });
    expect(preview.body).toEqual({ source_type: "amazon", urls: ["u"] });
  });

  it.each([
    ["no warnings", { products: [product(1)] }, ["商品 1"], []],
    ["no products", { warnings: ["空文件"] }, [], ["空文件"]],
    ["neither", {}, [], []],
    ["lists of something else", { products: "商品", warnings: { text: "x" } }, [], []],
  ])("reads a reply with %s as empty lists", async (_name, reply, titles, warnings) => {
    site.seed({ importPreviews: { shopify: reply } });
    const h = handler();
    h.send({ type: "preview", url: `${site.url}${I}/preview`, headers: jsonHeaders(), json: JSON.stringify({ source_type: "shopify" }) });
    const taken: string[] = [];
    for (;;) {
      h.send({ type: "next" });
      const message = await h.next();
      if (message.type === "products") taken.push(...message.products.map((p) => String(p.title)));
      else {
        expect(message).toEqual({ type: "done", warnings });
        break;
      }
    }
    expect(taken).toEqual(titles);
  });

  it("sends a file as the form part \"file\"", async () => {
    const h = handler();
    const file = new File(["title,sku,price\n白茶,BY-1,39.9\n"], "tea.csv", { type: "text/csv" });
    h.send({ type: "preview", url: `${site.url}${I}/preview`, headers: { Authorization: `Bearer ${testToken()}` }, file });
    h.send({ type: "next" });
    const message = await h.next();
    expect(message.type === "products" && message.products.map((p) => p.title)).toEqual(["白茶"]);
    const [preview] = site.requests({ method: "POST", path: `${I}/preview` });
    const parts = (preview.body as { parts: Array<{ name: string; filename: string; contentType: string; text: string }> }).parts;
    expect(parts.map((p) => [p.name, p.filename, p.contentType, p.text])).toEqual([["file", "tea.csv", "text/csv", "title,sku,price\n白茶,BY-1,39.9\n"]]);
  });

  it("takes the import's products a slice at a time and posts them whole with the source", async () => {
    const products = Array.from({ length: 2000 }, (_, i) => product(i));
    const h = handler();
    h.send({ type: "import", url: `${site.url}${I}/execute`, headers: jsonHeaders(), sourceType: "csv" });
    const slices = [...slicesOf(products, 20_000)];
    for (const slice of slices) {
      h.send({ type: "products", products: slice });
      expect(await h.next()).toEqual({ type: "more" });
    }
    h.send({ type: "send" });
    expect(await h.next()).toEqual({ type: "reply", body: { message: "导入完成", created: 2000, failed: 0, errors: [] } });
    const [execute] = site.requests({ method: "POST", path: `${I}/execute` });
    expect(execute.body).toEqual({ products, source_type: "csv" });
  });

  it.each([
    ["a refusal", () => site.fail({ method: "POST", path: `${I}/preview`, status: 422, body: { error: "文件第 3 行缺少标题" } }), { type: "failed", status: 422, message: "文件第 3 行缺少标题" }],
    ["a big failed body, as its message alone", () => site.fail({ method: "POST", path: `${I}/preview`, status: 500, body: { message: "导入失败", errors: Array.from({ length: 20_000 }, (_, i) => `第 ${i + 1} 行价格不是数字`) } }), { type: "failed", status: 500, message: "导入失败" }],
    ["a failed body with no message of the service", () => site.fail({ method: "POST", path: `${I}/preview`, status: 500, body: { error: "Internal Server Error" } }), { type: "failed", status: 500, message: "" }],
    ["a reply that is not JSON", () => site.answer({ method: "POST", path: `${I}/preview`, status: 200, raw: "<html>网关超时</html>", contentType: "text/html" }), { type: "broken" }],
  ])("answers %s with what the page words", async (_name, arrange, answer) => {
    arrange();
    const h = handler();
    h.send({ type: "preview", url: `${site.url}${I}/preview`, headers: jsonHeaders(), json: JSON.stringify({ source_type: "amazon", urls: ["u"] }) });
    h.send({ type: "next" });
    expect(await h.next()).toEqual(answer);
  });

  it("answers a service that cannot be reached as such", async () => {
    const h = handler();
    h.send({ type: "preview", url: "http://127.0.0.1:9/api/admin/import/preview", headers: jsonHeaders(), json: "{}" });
    h.send({ type: "next" });
    expect(await h.next()).toEqual({ type: "unreachable" });
  });
});
