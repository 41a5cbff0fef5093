import { describe, expect, it, vi } from "vitest";
import { mediaFields, mediaOfRecord, resolveMedia, withPickedFiles, type MediaEntry } from "../../../../src/features/sites/catalogue/media/media-entries";
import {
  checkCreateForm,
  unreadablePriceError,
  createBody,
  emptyCreateForm,
  listPriceText,
  productEditForm,
  productStatusChip,
  updateBody,
  variantBody,
  variantEditForm,
} from "../../../../src/features/sites/catalogue/products/product-forms";
import { buildVariants } from "../../../../src/features/sites/catalogue/products/variant-matrix";

const file = (name: string, type = "image/png") => new File(["x"], name, { type });

describe("media", () => {
  it("loads the thumbnail first, then the other images", () => {
    const entries = mediaOfRecord({ id: "prod_1", thumbnail: "a.png", images: [{ id: "i1", url: "a.png" }, { id: "i2", url: "b.png" }] });
    expect(entries.map((e) => [e.id, e.url, e.isThumbnail])).toEqual([["thumb-prod_1", "a.png", true], ["i2", "b.png", false]]);
  });

  it("gives picked files unique ids and makes only a first entry the thumbnail", () => {
    const picked = withPickedFiles([], [file("a.png"), file("a.png"), file("v.mp4", "video/mp4")], 1000, (f) => `blob:${f.name}`);
    expect(picked.map((e) => [e.id, e.isThumbnail, e.mediaType])).toEqual([
      ["1000-a.png-1", true, "image"],
      ["1000-a.png-2", false, "image"],
      ["1000-v.mp4-1", false, "video"],
    ]);
  });

  const kept = (url: string, isThumbnail = false): MediaEntry => ({ id: url, url, isThumbnail, mediaType: "image" });
  const fresh = (name: string, isThumbnail = false): MediaEntry => ({ id: name, url: "", isThumbnail, file: file(name), mediaType: "image" });

  it.each([
    ["kept entries come first, uploads paired by position", [fresh("n1.png", true), kept("old.png"), fresh("n2.png")], { files: [{ url: "up/n1" }, { url: "up/n2" }] }, { thumbnail: "up/n1", images: [{ url: "old.png" }, { url: "up/n2" }] }],
    ["the thumbnail removed: the first remaining entry", [kept("a.png"), kept("b.png")], null, { thumbnail: "a.png", images: [{ url: "b.png" }] }],
    ["an upload without a url is dropped", [kept("a.png", true), fresh("n1.png"), fresh("n2.png")], { files: [{}, { url: "up/n2" }] }, { thumbnail: "a.png", images: [{ url: "up/n2" }] }],
    ["nothing at all", [], null, { thumbnail: null, images: [] }],
  ])("%s", async (_, entries, reply, expected) => {
    const upload = vi.fn(async () => reply);
    const resolved = await resolveMedia(entries, upload);
    expect(mediaFields(resolved)).toEqual(expected);
    expect(upload).toHaveBeenCalledTimes(reply ? 1 : 0);
  });

  it("fails when the upload fails", async () => {
    await expect(resolveMedia([fresh("n.png")], async () => Promise.reject(new Error("上传失败")))).rejects.toThrow("上传失败");
  });
});

describe("create check", () => {
  const form = (patch: object) => ({ ...emptyCreateForm(), title: "T", ...patch });
  const multi = buildVariants([{ title: "Color", values: ["Red", "Blue"] }], []).map((v) => ({ ...v, prices: { usd: "1" } }));
  it.each([
    ["no title", form({ title: "  " }), ["usd"], { message: "请填写商品名称", step: "details" }],
    ["nothing enabled", form({ enableVariants: true, variants: multi.map((v) => ({ ...v, should_create: false })) }), ["usd"], { message: "请至少启用一个变体", step: "variants" }],
    ["a region price only", form({ variants: [{ ...multi[0], prices: { reg_r1: "5" } }] }), ["usd"], { message: "请为变体「Red」填写至少一种货币价格", step: "variants" }],
    ["a negative price", form({ variants: [{ ...multi[0], prices: { usd: "-1" } }] }), ["usd"], { message: "请为变体「Red」填写至少一种货币价格", step: "variants" }],
    ["a price that is not a number", form({ variants: [{ ...multi[0], prices: { usd: "12abc" } }] }), ["usd"], { message: "变体「Red」的价格：请输入数字", step: "variants" }],
    ["a number price beside one that is not", form({ variants: [{ ...multi[0], prices: { usd: "5", eur: "abc" } }] }), ["usd"], { message: "变体「Red」的价格：请输入数字", step: "variants" }],
    ["a region price that is not a number", form({ variants: [{ ...multi[0], prices: { usd: "5", reg_r1: "１x" } }] }), ["usd"], { message: "变体「Red」的价格：请输入数字", step: "variants" }],
    ["full-width digits are a number", form({ variants: [{ ...multi[0], prices: { usd: "１９．９９" } }] }), ["usd"], null],
    ["an empty price is no price", form({ variants: [{ ...multi[0], prices: { usd: "5", eur: "" } }] }), ["usd"], null],
    ["a disabled variant's price is not read", form({ enableVariants: true, variants: [multi[0], { ...multi[1], prices: { usd: "abc" }, should_create: false }] }), ["usd"], null],
    ["no currencies fall back to usd", form({ variants: [{ ...multi[0], prices: { usd: "0" } }] }), [], null],
    ["SKUs equal after trimming", form({ enableVariants: true, variants: [{ ...multi[0], sku: " A" }, { ...multi[1], sku: "A" }] }), ["usd"], { message: "SKU 不能重复", step: "variants" }],
    ["disabled variants are not checked", form({ enableVariants: true, variants: [{ ...multi[0], sku: "A" }, { ...multi[1], sku: "A", prices: {}, should_create: false }] }), ["usd"], null],
  ])("%s", (_, input, currencies, expected) => {
    expect(checkCreateForm(input, currencies)).toEqual(expected);
  });
});

describe("price fields of the editors", () => {
  it.each([
    [[{ title: "Red", prices: { usd: "5", eur: "" } }], ""],
    [[{ title: "Red", prices: { usd: "5" } }, { title: "Blue", prices: { usd: "abc" } }], "变体「Blue」的价格：请输入数字"],
    [[{ title: "Red", prices: { reg_r1: "１x" } }], "变体「Red」的价格：请输入数字"],
    [[{ title: "Red", prices: { usd: "19.999" } }], "变体「Red」的价格：最多两位小数"],
    [[{ title: "Red", prices: { usd: "99999999999999999999" } }], "变体「Red」的价格：金额过大"],
    [[{ title: "Red", prices: { usd: "１２" } }], ""],
  ])("%j: %j", (variants, error) => {
    expect(unreadablePriceError(variants)).toBe(error);
  });
});

describe("bodies", () => {
  it("creates a single-variant product with only what was given", () => {
    const form = { ...emptyCreateForm(), title: " Mug ", handle: " ", variants: [{ ...emptyCreateForm().variants[0], prices: { usd: "19.99", reg_r1: "17" } }] };
    expect(createBody(form, "draft", { reg_r1: "eur" }, [])).toEqual({
      title: "Mug",
      status: "draft",
      options: [{ title: "Default option", values: ["Default option value"] }],
      variants: [
        {
          title: "Default variant",
          options: { "Default option": "Default option value" },
          manage_inventory: false,
          prices: [{ amount: 1999, currency_code: "usd" }, { amount: 1700, currency_code: "eur", rules: { region_id: "r1" } }],
        },
      ],
    });
  });

  it("creates a multi-variant product with options as typed, media, categories and collection", () => {
    const options = [{ title: "Color", values: ["Red", "", "Blue"] }, { title: " ", values: ["x"] }];
    const variants = buildVariants(options, []).map((v) => ({ ...v, sku: ` ${v.title}-1 `, prices: { usd: "2" } }));
    variants[1].should_create = false;
    const body = createBody(
      { ...emptyCreateForm(), title: "Tee", subtitle: "soft", enableVariants: true, options, variants, categoryIds: ["c1"], collectionId: "col1" },
      "published",
      {},
      [{ url: "a.png", isThumbnail: false }, { url: "b.png", isThumbnail: true }],
    );
    expect(body).toEqual({
      title: "Tee",
      subtitle: "soft",
      status: "published",
      thumbnail: "b.png",
      images: [{ url: "a.png" }],
      options: [{ title: "Color", values: ["Red", "", "Blue"] }],
      variants: [{ title: "Red", sku: "Red-1", options: { Color: "Red" }, manage_inventory: false, prices: [{ amount: 200, currency_code: "usd" }] }],
      categories: [{ id: "c1" }],
      collection_id: "col1",
    });
  });

  it("multi-variant mode with no usable option sends no options and the default variant", () => {
    const options = [{ title: "", values: [""] }];
    const body = createBody({ ...emptyCreateForm(), title: "T", enableVariants: true, options, variants: buildVariants(options, []) }, "draft", {}, []);
    expect(body.options).toEqual([]);
    expect(body.variants).toEqual([{ title: "Default variant", options: { "Default option": "Default option value" }, manage_inventory: false, prices: [] }]);
  });

  const columns = [{ key: "usd", label: "USD" }];
  const product = {
    id: "prod_1",
    title: "Mug",
    status: "proposed",
    categories: [{ id: "c1" }],
    collection: { id: "col1" },
    variants: [{ id: "v1", title: "Default", sku: null, prices: [{ amount: 1999, currency_code: "usd" }] }],
  };

  it("updates a product with null for cleared texts and empty lists", () => {
    const form = { ...productEditForm(product, columns, []), categoryIds: [], collectionId: "" };
    expect(updateBody(form, {}, [])).toEqual({
      title: "Mug",
      subtitle: null,
      description: null,
      status: "proposed",
      thumbnail: null,
      images: [],
      categories: [],
      collection_id: null,
      variants: [{ id: "v1", title: "Default", manage_inventory: false, prices: [{ amount: 1999, currency_code: "usd" }] }],
    });
    expect(updateBody(productEditForm(product, columns, []), {}, [])).toMatchObject({ categories: [{ id: "c1" }], collection_id: "col1" });
  });

  it("updates a variant with null for cleared identifiers", () => {
    const form = { ...variantEditForm({ id: "v1", title: "Red", sku: "R", prices: [] }, columns, []), sku: " ", ean: " 4006381333931 ", title: " Red " };
    expect(variantBody(form, {}, [{ url: "a.png", isThumbnail: true }])).toEqual({
      title: "Red",
      sku: null,
      barcode: null,
      ean: "4006381333931",
      upc: null,
      manage_inventory: false,
      allow_backorder: false,
      thumbnail: "a.png",
      images: [],
      prices: [],
    });
  });

  it.each([
    ["published", "已发布"],
    ["proposed", "待审核"],
    ["archived", "archived"],
  ])("status %s reads %s in the editor", (status, label) => {
    expect(productStatusChip(status).label).toBe(label);
  });

  it.each([
    [{ variants: [{ prices: [{ amount: 1999, currency_code: "usd" }] }] }, "19.99 USD"],
    [{ variants: [] }, "—"],
    [{}, "—"],
  ])("list price of %j is %s", (record, text) => {
    expect(listPriceText(record)).toBe(text);
  });
});
