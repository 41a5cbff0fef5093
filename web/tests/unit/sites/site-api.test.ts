import { describe, expect, it } from "vitest";
import { siteApi } from "../../../src/features/sites/api/site-api";
import { NO_PAYMENT } from "../../../src/features/sites/api/site-flows";
import { useFakeSite } from "../support/fake-site";

const site = useFakeSite();

type Case = [string, () => Promise<unknown>, string, string, string, unknown?];

const CASES: Case[] = [
  ["siteBuilder.start", () => siteApi.siteBuilder.start({ asins: ["B0"], marketplace: "US" }), "POST", "/api/admin/site-builder/start", "", { asins: ["B0"], marketplace: "US" }],
  ["siteBuilder.status", () => siteApi.siteBuilder.status("job 1"), "GET", "/api/admin/site-builder/job%201", ""],
  ["siteBuilder.publish", () => siteApi.siteBuilder.publish("j/1"), "POST", "/api/admin/site-builder/j%2F1/publish", "", null],
  ["stores.create without description", () => siteApi.stores.create({ name: "A", theme: "modern", templateId: "t", description: "", country_code: "us", currency_code: "usd" }), "POST", "/api/admin/stores", "", { name: "A", theme: "modern", templateId: "t", country_code: "us", currency_code: "usd" }],
  ["stores.update", () => siteApi.stores.update("s1", { name: "B", description: null }), "PATCH", "/api/admin/stores/s1", "", { name: "B", description: null }],
  ["stores.updateRegion", () => siteApi.stores.updateRegion("s1", { country_code: "cn", currency_code: "cny" }), "PATCH", "/api/admin/stores/s1/region", "", { country_code: "cn", currency_code: "cny" }],
  ["stores.getTax", () => siteApi.stores.getTax("s1"), "GET", "/api/admin/stores/s1/tax", ""],
  ["stores.updateTax", () => siteApi.stores.updateTax("s1", { country_code: "us", rate: 7 }), "PATCH", "/api/admin/stores/s1/tax", "", { country_code: "us", rate: 7 }],
  ["stores.delete", () => siteApi.stores.delete("s1"), "DELETE", "/api/admin/stores/s1", ""],
  ["stores.bindDomain", () => siteApi.stores.bindDomain("s1", "shop.test"), "PUT", "/api/admin/stores/s1/domain", "", { domain: "shop.test" }],
  ["stores.verifyDomain", () => siteApi.stores.verifyDomain("s1"), "POST", "/api/admin/stores/s1/domain/verify", "", null],
  ["stores.checkoutReadiness", () => siteApi.stores.checkoutReadiness("s1"), "GET", "/api/admin/stores/s1/checkout-readiness", ""],
  ["stores.bootstrapCheckout", () => siteApi.stores.bootstrapCheckout("s1"), "POST", "/api/admin/stores/s1/checkout-readiness", "", null],
  ["shipping.list", () => siteApi.shipping.list("s1"), "GET", "/api/admin/stores/s1/shipping-methods", ""],
  ["shipping.createDefault", () => siteApi.shipping.createDefault("s1"), "POST", "/api/admin/stores/s1/shipping-methods", "", null],
  ["products.list without page", () => siteApi.products.list(), "GET", "/api/admin/commerce/products", ""],
  ["products.list with an empty page", () => siteApi.products.list({}), "GET", "/api/admin/commerce/products", "?limit=20&offset=0"],
  ["products.list with limit 0", () => siteApi.products.list({ limit: 0, offset: 40 }), "GET", "/api/admin/commerce/products", "?limit=20&offset=40"],
  ["products.get", () => siteApi.products.get("p 1"), "GET", "/api/admin/commerce/products/p%201", "?fields=id,title,subtitle,description,handle,status,thumbnail,created_at,*images,*options,*options.values,*variants,*variants.prices,*categories,*collection"],
  ["products.update", () => siteApi.products.update("p1", { title: "T" }), "POST", "/api/admin/commerce/products/p1", "", { title: "T" }],
  ["products.variants.get", () => siteApi.products.variants.get("p1", "v1"), "GET", "/api/admin/commerce/products/p1/variants/v1", "?fields=id,title,sku,barcode,ean,upc,manage_inventory,allow_backorder,thumbnail,*options,*options.option,*prices,*images"],
  ["products.variants.delete", () => siteApi.products.variants.delete("p1", "v1"), "DELETE", "/api/admin/commerce/products/p1/variants/v1", ""],
  ["categories.list with the tree", () => siteApi.categories.list({ include_descendants_tree: true }), "GET", "/api/admin/commerce/product-categories", "?include_descendants_tree=true"],
  ["categories.list plain", () => siteApi.categories.list(), "GET", "/api/admin/commerce/product-categories", ""],
  ["categories.create without description", () => siteApi.categories.create({ name: "N", handle: "n", description: "", parent_category_id: null, is_active: true, is_internal: false }), "POST", "/api/admin/commerce/product-categories", "", { name: "N", handle: "n", parent_category_id: null, is_active: true, is_internal: false }],
  ["collections.list", () => siteApi.collections.list({ limit: 5 }), "GET", "/api/admin/commerce/collections", "?limit=5&offset=0"],
  ["promotions.list always paged", () => siteApi.promotions.list(), "GET", "/api/admin/commerce/promotions", "?limit=20&offset=0&fields=id,code,type,status,is_automatic,campaign_id,*application_method"],
  ["promotions.create over type standard", () => siteApi.promotions.create({ code: "X", type: "buyget" }), "POST", "/api/admin/commerce/promotions", "", { type: "buyget", code: "X" }],
  ["campaigns.list", () => siteApi.campaigns.list({ limit: 10, offset: 10 }), "GET", "/api/admin/commerce/campaigns", "?limit=10&offset=10&fields=id,name,campaign_identifier,starts_at,ends_at,*budget,*promotions"],
  ["returnReasons.list", () => siteApi.returnReasons.list(), "GET", "/api/admin/commerce/return-reasons", "?limit=50"],
  ["returns.list for an order", () => siteApi.returns.list("order 1"), "GET", "/api/admin/commerce/returns", "?order_id=order%201&limit=50"],
  ["returns.list", () => siteApi.returns.list(), "GET", "/api/admin/commerce/returns", "?limit=50"],
  ["returns.cancelRequest", () => siteApi.returns.cancelRequest("r1"), "DELETE", "/api/admin/commerce/returns/r1/request", ""],
  ["inventory.list form-encoded", () => siteApi.inventory.list(), "GET", "/api/admin/commerce/inventory-items", "?fields=id%2Csku%2Ctitle%2Cstocked_quantity%2Creserved_quantity%2C*location_levels&limit=50&offset=0"],
  ["inventory.create trims and leaves out empty fields", () => siteApi.inventory.create({ sku: " S1 ", title: "  " }), "POST", "/api/admin/commerce/inventory-items", "", { sku: "S1" }],
  ["inventory.setStockLevel", () => siteApi.inventory.setStockLevel("i1", "loc 1", 5), "POST", "/api/admin/commerce/inventory-items/i1/location-levels/loc%201", "", { stocked_quantity: 5 }],
  ["inventory.addStockLevel", () => siteApi.inventory.addStockLevel("i1", "l1", 0), "POST", "/api/admin/commerce/inventory-items/i1/location-levels", "", { location_id: "l1", stocked_quantity: 0 }],
  ["inventory.stockLocations", () => siteApi.inventory.stockLocations(), "GET", "/api/admin/commerce/stock-locations", "?limit=20"],
  ["regionOptions.list", () => siteApi.regionOptions.list(), "GET", "/api/admin/region-options", ""],
  ["paymentProviders.list", () => siteApi.paymentProviders.list(), "GET", "/api/admin/commerce/payments/payment-providers", ""],
  ["regions.list", () => siteApi.regions.list(), "GET", "/api/admin/commerce/regions", "?fields=id,name,currency_code,*countries,*payment_providers"],
  ["regions.updatePaymentProviders", () => siteApi.regions.updatePaymentProviders("reg1", ["pp_a"]), "POST", "/api/admin/commerce/regions/reg1", "", { payment_providers: ["pp_a"] }],
  ["commerceStores.list", () => siteApi.commerceStores.list(), "GET", "/api/admin/commerce/stores", ""],
  ["orders.list without a query", () => siteApi.orders.list(), "GET", "/api/admin/commerce/orders", ""],
  ["orders.list limit 0 and status", () => siteApi.orders.list({ limit: 0, status: "pending" }), "GET", "/api/admin/commerce/orders", "?limit=0&status=pending"],
  ["orders.fulfill", () => siteApi.orders.fulfill("o1", { items: [{ id: "i", quantity: 1 }], carrier: "UPS" }), "POST", "/api/admin/commerce/orders/o1/fulfillments", "", { items: [{ id: "i", quantity: 1 }], carrier: "UPS" }],
  ["orders.complete", () => siteApi.orders.complete("o1"), "POST", "/api/admin/commerce/orders/o1/complete", "", null],
  ["orders.cancel", () => siteApi.orders.cancel("o1"), "POST", "/api/admin/commerce/orders/o1/cancel", "", null],
  ["extensions.install with the default body", () => siteApi.extensions.install("ext_a"), "POST", "/api/admin/extensions/ext_a/install", "", { action: "install" }],
  ["extensions.uninstall", () => siteApi.extensions.uninstall("ext_a"), "DELETE", "/api/admin/extensions/ext_a/install", ""],
  ["extensionSettings.list", () => siteApi.extensionSettings.list("s1"), "GET", "/api/admin/stores/s1/extensions", ""],
  ["extensionSettings.save", () => siteApi.extensionSettings.save("s1", "ext_a", { color: "red" }), "PATCH", "/api/admin/stores/s1/extensions/ext_a/settings", "", { color: "red" }],
  ["templates.list by category", () => siteApi.templates.list("home page"), "GET", "/api/admin/templates", "?category=home%20page"],
  ["import.preview as JSON", () => siteApi.import.preview({ source_type: "amazon", urls: ["u"] }), "POST", "/api/admin/import/preview", "", { source_type: "amazon", urls: ["u"] }],
  ["import.credentials.save", () => siteApi.import.credentials.save("shopify", { token: "t" }), "PUT", "/api/admin/import/credentials", "", { provider: "shopify", credentials: { token: "t" } }],
  ["import.credentials.remove", () => siteApi.import.credentials.remove("shop&ify"), "DELETE", "/api/admin/import/credentials", "?provider=shop%26ify"],
  ["pages.list", () => siteApi.pages.list("s 1"), "GET", "/api/admin/pages", "?site_id=s%201"],
  ["pages.update", () => siteApi.pages.update("pg1", { blocks: [] }), "PATCH", "/api/admin/pages/pg1", "", { blocks: [] }],
  ["pages.publish", () => siteApi.pages.publish("pg1"), "POST", "/api/admin/pages/pg1/publish", "", null],
  ["stories.list with a locale", () => siteApi.stories.list("s1", "zh-CN"), "GET", "/api/admin/stories", "?site_id=s1&locale=zh-CN"],
  ["stories.list without a locale", () => siteApi.stories.list("s1", ""), "GET", "/api/admin/stories", "?site_id=s1"],
  ["stories.update", () => siteApi.stories.update("st1", { title: "T" }), "PATCH", "/api/admin/stories/st1", "", { title: "T" }],
];

describe("siteApi", () => {
  it.each(CASES)("%s sends its method, path, query and body", async (_name, call, method, path, query, body) => {
    site.answer({ path: "/*", status: 200, body: { ok: true } });
    await expect(call()).resolves.toEqual({ ok: true });
    expect(site.log).toHaveLength(1);
    const [request] = site.log;
    expect([request.method, request.path, request.query]).toEqual([method, path, query]);
    if (body !== undefined) expect(request.body).toEqual(body);
  });

  it("uploads send one multipart part named files per file, in order, without a JSON content type", async () => {
    site.answer({ path: "/*", status: 200, body: { files: [{ url: "u1" }, { url: "u2" }] } });
    const reply = await siteApi.uploads.create([new File(["aa"], "a.png", { type: "image/png" }), new File(["bbb"], "b.txt")]);
    expect(reply.files).toHaveLength(2);
    const [request] = site.log;
    expect(request.headers["content-type"]).toMatch(/^multipart\/form-data; boundary=/);
    const parts = (request.body as { parts: Array<{ name: string; filename: string; text: string }> }).parts;
    expect(parts.map((p) => [p.name, p.filename, p.text])).toEqual([
      ["files", "a.png", "aa"],
      ["files", "b.txt", "bbb"],
    ]);
  });
});

describe("multi-request flows", () => {
  const order = (collections: unknown) => ({ order: { id: "o1", payment_collections: collections } });

  it("capture posts {} for the first payment of the first collection", async () => {
    site.answer({ method: "GET", path: "/api/admin/commerce/orders/:id", status: 200, body: order([{ payments: [{ id: "pay 1" }, { id: "pay_2" }] }, { payments: [{ id: "pay_3" }] }]) });
    site.answer({ method: "POST", path: "/*", status: 200, body: {} });
    await siteApi.orders.capture("o1");
    expect(site.log.map((r) => [r.method, r.path, r.query, r.body])).toEqual([
      ["GET", "/api/admin/commerce/orders/o1", "?fields=*payment_collections,*payment_collections.payments", null],
      ["POST", "/api/admin/commerce/payments/pay%201/capture", "", {}],
    ]);
  });

  it("refund posts the caller's body for that payment", async () => {
    site.answer({ method: "GET", path: "/api/admin/commerce/orders/:id", status: 200, body: order([{ payments: [{ id: "pay_1" }] }]) });
    site.answer({ method: "POST", path: "/*", status: 200, body: {} });
    await siteApi.orders.refund("o1", { amount: 1250, reason: "damaged" });
    expect(site.log[1]).toMatchObject({ path: "/api/admin/commerce/payments/pay_1/refund", body: { amount: 1250, reason: "damaged" } });
  });

  it.each([
    ["no collections", undefined],
    ["an empty collection list", []],
    ["a collection without payments", [{ payments: [] }]],
    ["a payment without id", [{ payments: [{}] }]],
  ])("capture and refund fail after one request for %s", async (_name, collections) => {
    site.answer({ method: "GET", path: "/api/admin/commerce/orders/:id", status: 200, body: order(collections) });
    await expect(siteApi.orders.capture("o1")).rejects.toThrow(NO_PAYMENT);
    await expect(siteApi.orders.refund("o1", { amount: 1 })).rejects.toThrow(NO_PAYMENT);
    expect(site.log.map((r) => r.method)).toEqual(["GET", "GET"]);
  });

  it("a return request opens the return, adds each item alone, in order, then requests it", async () => {
    site.answer({ method: "POST", path: "/api/admin/commerce/returns", status: 200, body: { return: { id: "ret_1" } } });
    site.answer({ method: "POST", path: "/api/admin/commerce/returns/ret_1/request", status: 200, body: { return: { id: "ret_1", status: "requested" } } });
    site.answer({ method: "POST", path: "/*", status: 200, body: {} });
    const result = await siteApi.returns.requestReturn("o1", [
      { order_item_id: "it_1", quantity: 1, reason_id: "rr_1" },
      { order_item_id: "it_2", quantity: 2 },
    ], "loc_1");
    expect(result).toEqual({ return: { id: "ret_1", status: "requested" } });
    expect(site.log.map((r) => [r.path, r.body])).toEqual([
      ["/api/admin/commerce/returns", { order_id: "o1", location_id: "loc_1" }],
      ["/api/admin/commerce/returns/ret_1/request-items", { items: [{ id: "it_1", quantity: 1, reason_id: "rr_1" }] }],
      ["/api/admin/commerce/returns/ret_1/request-items", { items: [{ id: "it_2", quantity: 2 }] }],
      ["/api/admin/commerce/returns/ret_1/request", {}],
    ]);
  });

  it("a return request stops at the first failing item", async () => {
    site.answer({ method: "POST", path: "/api/admin/commerce/returns", status: 200, body: { return: { id: "ret_1" } } });
    site.fail({ path: "/api/admin/commerce/returns/ret_1/request-items", status: 400, body: { message: "数量超出" }, times: 1 });
    site.answer({ method: "POST", path: "/*", status: 200, body: {} });
    const items = [1, 2, 3].map((n) => ({ order_item_id: `it_${n}`, quantity: 1 }));
    await expect(siteApi.returns.requestReturn("o1", items)).rejects.toThrow("数量超出");
    expect(site.log.map((r) => r.path)).toEqual(["/api/admin/commerce/returns", "/api/admin/commerce/returns/ret_1/request-items"]);
    expect(site.log[0].body).toEqual({ order_id: "o1" });
  });

  it("receiving a return starts, receives each item alone, confirms, and stops at a failure", async () => {
    site.answer({ method: "POST", path: "/api/admin/commerce/returns/r1/receive/confirm", status: 200, body: { done: true } });
    site.answer({ method: "POST", path: "/*", status: 200, body: {} });
    await expect(siteApi.returns.receiveReturn("r1", [{ order_item_id: "a", quantity: 1 }, { order_item_id: "b", quantity: 3 }])).resolves.toEqual({ done: true });
    expect(site.log.map((r) => [r.path, r.body])).toEqual([
      ["/api/admin/commerce/returns/r1/receive", {}],
      ["/api/admin/commerce/returns/r1/receive-items", { items: [{ id: "a", quantity: 1 }] }],
      ["/api/admin/commerce/returns/r1/receive-items", { items: [{ id: "b", quantity: 3 }] }],
      ["/api/admin/commerce/returns/r1/receive/confirm", {}],
    ]);
    site.reset();
    site.fail({ path: "/api/admin/commerce/returns/r1/receive", status: 500, body: {} });
    await expect(siteApi.returns.receiveReturn("r1", [{ order_item_id: "a", quantity: 1 }])).rejects.toMatchObject({ status: 500, message: "" });
    expect(site.log).toHaveLength(1);
  });
});
