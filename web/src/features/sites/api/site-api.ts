// Every operation of the site service, grouped by resource. Paths are relative
// to the service base; variable segments and query values are encoded. Replies
// are JSON objects: read them with the readers of site-records.ts.
//
// Commerce, extension and import routes carry no site in the path: they act on
// the site entered in ActiveSiteStore, which reaches the service as X-Site-Id.

import { siteFetch, siteUpload } from "./site-client";
import {
  captureOrderPayment,
  receiveReturn,
  refundOrderPayment,
  requestReturn,
  type RefundBody,
  type ReturnReceiveItem,
  type ReturnRequestItem,
} from "./site-flows";
import { orderListQuery, pageQuery, seg, withoutEmpty, type OrderListQuery, type PageQuery } from "./site-query";
import type { JsonObject } from "./site-records";

const ADMIN = "/api/admin";
const COMMERCE = `${ADMIN}/commerce`;

const get = (path: string) => siteFetch(path);
const del = (path: string) => siteFetch(path, { method: "DELETE" });
const send = (method: "POST" | "PUT" | "PATCH", path: string, body?: unknown) =>
  siteFetch(path, body === undefined ? { method } : { method, body: JSON.stringify(body) });

const PRODUCT_FIELDS =
  "id,title,subtitle,description,handle,status,thumbnail,created_at,*images,*options,*options.values,*variants,*variants.prices,*categories,*collection";
const VARIANT_FIELDS = "id,title,sku,barcode,ean,upc,manage_inventory,allow_backorder,thumbnail,*options,*options.option,*prices,*images";
const PROMOTION_FIELDS = "id,code,type,status,is_automatic,campaign_id,*application_method";
const CAMPAIGN_FIELDS = "id,name,campaign_identifier,starts_at,ends_at,*budget,*promotions";
const INVENTORY_FIELDS = "id,sku,title,stocked_quantity,reserved_quantity,*location_levels";
const REGION_FIELDS = "id,name,currency_code,*countries,*payment_providers";

export interface BuildStartBody extends JsonObject {
  asins: string[];
  marketplace: string;
  brandName?: string;
  seedColorHex?: string;
}

export interface StoreCreateBody extends JsonObject {
  name: string;
  theme: string;
  templateId: string;
  description?: string;
  country_code: string;
  currency_code: string;
}

export interface RegionBody extends JsonObject {
  country_code: string;
  currency_code: string;
}

export interface FulfillBody extends JsonObject {
  items: Array<{ id: string; quantity: number }>;
  tracking_number?: string;
  carrier?: string;
}

export interface InventoryBody extends JsonObject {
  sku?: string;
  title?: string;
}

export interface CategoryBody extends JsonObject {
  name: string;
  handle: string;
  description?: string;
  parent_category_id: string | null;
  is_active: boolean;
  is_internal: boolean;
}

const trimmedOrEmpty = (body: InventoryBody): InventoryBody =>
  withoutEmpty({ ...body, sku: body.sku?.trim(), title: body.title?.trim() }, ["sku", "title"]);

export const siteApi = {
  siteBuilder: {
    start: (body: BuildStartBody) => send("POST", `${ADMIN}/site-builder/start`, body),
    status: (jobId: string) => get(`${ADMIN}/site-builder/${seg(jobId)}`),
    publish: (jobId: string) => send("POST", `${ADMIN}/site-builder/${seg(jobId)}/publish`),
  },

  stores: {
    list: () => get(`${ADMIN}/stores`),
    get: (siteId: string) => get(`${ADMIN}/stores/${seg(siteId)}`),
    create: (body: StoreCreateBody) => send("POST", `${ADMIN}/stores`, withoutEmpty(body, ["description"])),
    update: (siteId: string, body: { name?: string; description?: string | null }) =>
      send("PATCH", `${ADMIN}/stores/${seg(siteId)}`, body),
    updateRegion: (siteId: string, body: RegionBody) => send("PATCH", `${ADMIN}/stores/${seg(siteId)}/region`, body),
    getTax: (siteId: string) => get(`${ADMIN}/stores/${seg(siteId)}/tax`),
    updateTax: (siteId: string, body: { country_code: string; rate: number }) =>
      send("PATCH", `${ADMIN}/stores/${seg(siteId)}/tax`, body),
    delete: (siteId: string) => del(`${ADMIN}/stores/${seg(siteId)}`),
    bindDomain: (siteId: string, domain: string) => send("PUT", `${ADMIN}/stores/${seg(siteId)}/domain`, { domain }),
    verifyDomain: (siteId: string) => send("POST", `${ADMIN}/stores/${seg(siteId)}/domain/verify`),
    checkoutReadiness: (siteId: string) => get(`${ADMIN}/stores/${seg(siteId)}/checkout-readiness`),
    bootstrapCheckout: (siteId: string) => send("POST", `${ADMIN}/stores/${seg(siteId)}/checkout-readiness`),
  },

  shipping: {
    list: (siteId: string) => get(`${ADMIN}/stores/${seg(siteId)}/shipping-methods`),
    createDefault: (siteId: string) => send("POST", `${ADMIN}/stores/${seg(siteId)}/shipping-methods`),
  },

  products: {
    list: (page?: PageQuery) => get(`${COMMERCE}/products${page ? `?${pageQuery(page, 20)}` : ""}`),
    get: (productId: string) => get(`${COMMERCE}/products/${seg(productId)}?fields=${PRODUCT_FIELDS}`),
    create: (body: JsonObject) => send("POST", `${COMMERCE}/products`, body),
    update: (productId: string, body: JsonObject) => send("POST", `${COMMERCE}/products/${seg(productId)}`, body),
    delete: (productId: string) => del(`${COMMERCE}/products/${seg(productId)}`),
    variants: {
      get: (productId: string, variantId: string) =>
        get(`${COMMERCE}/products/${seg(productId)}/variants/${seg(variantId)}?fields=${VARIANT_FIELDS}`),
      update: (productId: string, variantId: string, body: JsonObject) =>
        send("POST", `${COMMERCE}/products/${seg(productId)}/variants/${seg(variantId)}`, body),
      delete: (productId: string, variantId: string) => del(`${COMMERCE}/products/${seg(productId)}/variants/${seg(variantId)}`),
    },
  },

  categories: {
    list: (options?: { include_descendants_tree?: boolean }) =>
      get(`${COMMERCE}/product-categories${options?.include_descendants_tree === true ? "?include_descendants_tree=true" : ""}`),
    create: (body: CategoryBody) => send("POST", `${COMMERCE}/product-categories`, withoutEmpty(body, ["description"])),
    update: (categoryId: string, body: CategoryBody) =>
      send("POST", `${COMMERCE}/product-categories/${seg(categoryId)}`, withoutEmpty(body, ["description"])),
    delete: (categoryId: string) => del(`${COMMERCE}/product-categories/${seg(categoryId)}`),
  },

  collections: {
    list: (page?: PageQuery) => get(`${COMMERCE}/collections${page ? `?${pageQuery(page, 20)}` : ""}`),
    create: (body: { title: string; handle: string }) => send("POST", `${COMMERCE}/collections`, body),
    update: (collectionId: string, body: { title: string; handle: string }) =>
      send("POST", `${COMMERCE}/collections/${seg(collectionId)}`, body),
    delete: (collectionId: string) => del(`${COMMERCE}/collections/${seg(collectionId)}`),
  },

  promotions: {
    list: (page?: PageQuery) => get(`${COMMERCE}/promotions?${pageQuery(page, 20)}&fields=${PROMOTION_FIELDS}`),
    create: (body: JsonObject) => send("POST", `${COMMERCE}/promotions`, { type: "standard", ...body }),
    update: (promotionId: string, body: JsonObject) => send("POST", `${COMMERCE}/promotions/${seg(promotionId)}`, body),
    delete: (promotionId: string) => del(`${COMMERCE}/promotions/${seg(promotionId)}`),
  },

  campaigns: {
    list: (page?: PageQuery) => get(`${COMMERCE}/campaigns?${pageQuery(page, 20)}&fields=${CAMPAIGN_FIELDS}`),
    create: (body: JsonObject) => send("POST", `${COMMERCE}/campaigns`, body),
    update: (campaignId: string, body: JsonObject) => send("POST", `${COMMERCE}/campaigns/${seg(campaignId)}`, body),
    delete: (campaignId: string) => del(`${COMMERCE}/campaigns/${seg(campaignId)}`),
  },

  returnReasons: {
    list: () => get(`${COMMERCE}/return-reasons?limit=50`),
    create: (body: { value: string; label: string }) => send("POST", `${COMMERCE}/return-reasons`, body),
  },

  returns: {
    list: (orderId?: string) => get(`${COMMERCE}/returns?${orderId ? `order_id=${seg(orderId)}&` : ""}limit=50`),
    requestReturn: (orderId: string, items: ReturnRequestItem[], locationId?: string) => requestReturn(orderId, items, locationId),
    receiveReturn: (returnId: string, items: ReturnReceiveItem[]) => receiveReturn(returnId, items),
    cancelRequest: (returnId: string) => del(`${COMMERCE}/returns/${seg(returnId)}/request`),
  },

  inventory: {
    list: (page?: PageQuery) => {
      const query = new URLSearchParams({
        fields: INVENTORY_FIELDS,
        limit: String(page?.limit || 50),
        offset: String(page?.offset ?? 0),
      });
      return get(`${COMMERCE}/inventory-items?${query.toString()}`);
    },
    create: (body: InventoryBody) => send("POST", `${COMMERCE}/inventory-items`, trimmedOrEmpty(body)),
    update: (itemId: string, body: InventoryBody) => send("POST", `${COMMERCE}/inventory-items/${seg(itemId)}`, trimmedOrEmpty(body)),
    delete: (itemId: string) => del(`${COMMERCE}/inventory-items/${seg(itemId)}`),
    setStockLevel: (itemId: string, locationId: string, quantity: number) =>
      send("POST", `${COMMERCE}/inventory-items/${seg(itemId)}/location-levels/${seg(locationId)}`, { stocked_quantity: quantity }),
    addStockLevel: (itemId: string, locationId: string, quantity: number) =>
      send("POST", `${COMMERCE}/inventory-items/${seg(itemId)}/location-levels`, { location_id: locationId, stocked_quantity: quantity }),
    stockLocations: () => get(`${COMMERCE}/stock-locations?limit=20`),
  },

  regionOptions: {
    list: () => get(`${ADMIN}/region-options`),
  },

  paymentProviders: {
    list: () => get(`${COMMERCE}/payments/payment-providers`),
  },

  regions: {
    list: () => get(`${COMMERCE}/regions?fields=${REGION_FIELDS}`),
    updatePaymentProviders: (regionId: string, providerIds: string[]) =>
      send("POST", `${COMMERCE}/regions/${seg(regionId)}`, { payment_providers: providerIds }),
  },

  commerceStores: {
    list: () => get(`${COMMERCE}/stores`),
  },

  uploads: {
    /** One form part "files" per file, in order; the reply's `files` pair with them by position. */
    create: (files: Blob[]) => {
      const form = new FormData();
      for (const file of files) form.append("files", file);
      return siteUpload(`${COMMERCE}/uploads`, form);
    },
  },

  orders: {
    list: (query?: OrderListQuery) => get(`${COMMERCE}/orders${orderListQuery(query)}`),
    get: (orderId: string) => get(`${COMMERCE}/orders/${seg(orderId)}`),
    fulfill: (orderId: string, body: FulfillBody) => send("POST", `${COMMERCE}/orders/${seg(orderId)}/fulfillments`, body),
    complete: (orderId: string) => send("POST", `${COMMERCE}/orders/${seg(orderId)}/complete`),
    cancel: (orderId: string) => send("POST", `${COMMERCE}/orders/${seg(orderId)}/cancel`),
    capture: (orderId: string) => captureOrderPayment(orderId),
    refund: (orderId: string, body: RefundBody) => refundOrderPayment(orderId, body),
  },

  extensions: {
    list: () => get(`${ADMIN}/extensions`),
    install: (extensionId: string, body: JsonObject = { action: "install" }) =>
      send("POST", `${ADMIN}/extensions/${seg(extensionId)}/install`, body),
    uninstall: (extensionId: string) => del(`${ADMIN}/extensions/${seg(extensionId)}/install`),
  },

  extensionSettings: {
    list: (siteId: string) => get(`${ADMIN}/stores/${seg(siteId)}/extensions`),
    save: (siteId: string, extensionId: string, values: JsonObject) =>
      send("PATCH", `${ADMIN}/stores/${seg(siteId)}/extensions/${seg(extensionId)}/settings`, values),
  },

  templates: {
    list: (category?: string) => get(`${ADMIN}/templates${category ? `?category=${seg(category)}` : ""}`),
    create: (body: JsonObject) => send("POST", `${ADMIN}/templates`, body),
  },

  import: {
    /** Form data (one part "file") goes as multipart; anything else as JSON {source_type, urls}. */
    preview: (input: FormData | { source_type: string; urls?: string[] } & JsonObject) =>
      input instanceof FormData ? siteUpload(`${ADMIN}/import/preview`, input) : send("POST", `${ADMIN}/import/preview`, input),
    execute: (body: { products: unknown[]; source_type: string } & JsonObject) => send("POST", `${ADMIN}/import/execute`, body),
    credentials: {
      list: () => get(`${ADMIN}/import/credentials`),
      save: (provider: string, credentials: JsonObject) => send("PUT", `${ADMIN}/import/credentials`, { provider, credentials }),
      remove: (provider: string) => del(`${ADMIN}/import/credentials?provider=${seg(provider)}`),
    },
  },

  pages: {
    list: (siteId: string) => get(`${ADMIN}/pages?site_id=${seg(siteId)}`),
    get: (pageId: string) => get(`${ADMIN}/pages/${seg(pageId)}`),
    create: (body: JsonObject) => send("POST", `${ADMIN}/pages`, body),
    update: (pageId: string, body: JsonObject) => send("PATCH", `${ADMIN}/pages/${seg(pageId)}`, body),
    publish: (pageId: string) => send("POST", `${ADMIN}/pages/${seg(pageId)}/publish`),
    delete: (pageId: string) => del(`${ADMIN}/pages/${seg(pageId)}`),
  },

  stories: {
    list: (siteId: string, locale?: string) =>
      get(`${ADMIN}/stories?site_id=${seg(siteId)}${locale ? `&locale=${seg(locale)}` : ""}`),
    get: (storyId: string) => get(`${ADMIN}/stories/${seg(storyId)}`),
    create: (body: JsonObject) => send("POST", `${ADMIN}/stories`, body),
    update: (storyId: string, body: JsonObject) => send("PATCH", `${ADMIN}/stories/${seg(storyId)}`, body),
    publish: (storyId: string) => send("POST", `${ADMIN}/stories/${seg(storyId)}/publish`),
    delete: (storyId: string) => del(`${ADMIN}/stories/${seg(storyId)}`),
  },
} as const;

export type SiteApi = typeof siteApi;
