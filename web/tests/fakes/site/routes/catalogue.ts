// The catalogue's commerce routes: products with options, variants and prices,
// product categories (a tree through parent ids), collections, regions and the
// commerce store with its currencies.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Products as stored: options [{id,title,values:[{id,value}]}], variants with prices, category_ids, collection_id. */
    products: Json[];
    /** Categories as stored, flat, with `parent_category_id`. */
    productCategories: Json[];
    collections: Json[];
    regions: Json[];
    /** The commerce stores (`supported_currencies` [{currency_code}]). */
    commerceStores: Json[];
  }
}

const list = (value: unknown): Json[] => (Array.isArray(value) ? (value as Json[]) : []);
const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** A product as the service answers it: categories and collection expanded. */
function productReply(state: { productCategories: Json[]; collections: Json[] }, product: Json): Json {
  const { category_ids, collection_id, ...rest } = product;
  return {
    ...rest,
    categories: list(category_ids).map((id) => state.productCategories.find((c) => c.id === id) ?? { id }),
    collection: state.collections.find((c) => c.id === collection_id) ?? null,
    collection_id: collection_id ?? null,
  };
}

/** A variant as its own route answers it: option values carry their option's title. */
function variantReply(product: Json, variant: Json): Json {
  const options = Object.entries((variant.options as Record<string, string>) ?? {}).map(([title, value], i) => {
    const option = list(product.options).find((o) => o.title === title);
    return { id: `${text(variant.id)}_optval_${i + 1}`, value, option: option ? { id: option.id, title } : null };
  });
  return { ...variant, options, product_id: product.id };
}

function storedPrices(prices: unknown, next: () => string): Json[] {
  return list(prices).map((price) => ({ id: next(), ...price }));
}

/** The tree of categories below `parent` (null for the top), each with its children. */
function categoryTree(all: Json[], parent: string | null): Json[] {
  return all
    .filter((c) => (c.parent_category_id ?? null) === parent)
    .map((c) => ({ ...c, category_children: categoryTree(all, text(c.id)) }));
}

export const catalogueFeature: SiteFeature = {
  name: "catalogue",
  seed: () => ({ products: [], productCategories: [], collections: [], regions: [], commerceStores: [] }),
  routes(r) {
    const C = "/api/admin/commerce";

    r.get(`${C}/products`, ({ state, query }) => {
      const limit = Number(query.get("limit") ?? 50) || 50;
      const offset = Number(query.get("offset") ?? 0) || 0;
      const products = state.products.slice(offset, offset + limit).map((p) => productReply(state, p));
      return { products, count: state.products.length };
    });
    r.get(`${C}/products/:id`, ({ state, params }) => {
      const product = state.products.find((p) => p.id === params.id);
      return product ? { product: productReply(state, product) } : notFound("Product not found");
    });
    r.post(`${C}/products`, ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      if (text(input.title) === "") return badRequest("title is required");
      const n = service.nextNumber("product");
      const id = `prod_${n}`;
      const priceId = () => `price_${service.nextNumber("price")}`;
      const options = list(input.options).map((option, i) => ({
        id: `opt_${n}_${i + 1}`,
        title: option.title,
        values: list(option.values).map((value, j) => ({ id: `optval_${n}_${i + 1}_${j + 1}`, value })),
      }));
      const variants = list(input.variants).map((variant, i) => ({
        id: `variant_${n}_${i + 1}`,
        title: variant.title,
        sku: variant.sku ?? null,
        manage_inventory: variant.manage_inventory ?? false,
        allow_backorder: false,
        options: variant.options ?? {},
        prices: storedPrices(variant.prices, priceId),
      }));
      const images = list(input.images).map((image, i) => ({ id: `img_${n}_${i + 1}`, url: image.url }));
      const product: Json = {
        id,
        title: input.title,
        subtitle: input.subtitle ?? null,
        handle: input.handle ?? text(input.title).toLowerCase().replace(/\s+/g, "-"),
        description: input.description ?? null,
        status: input.status ?? "draft",
        thumbnail: input.thumbnail ?? null,
        images,
        options,
        variants,
        category_ids: list(input.categories).map((c) => c.id),
        collection_id: input.collection_id ?? null,
        created_at: "2026-03-01T08:00:00.000Z",
      };
      state.products.push(product);
      return { product: productReply(state, product) };
    });
    r.post(`${C}/products/:id`, ({ state, params, body, service }) => {
      const product = state.products.find((p) => p.id === params.id);
      if (!product) return notFound("Product not found");
      const input = { ...((body ?? {}) as Json) };
      const priceId = () => `price_${service.nextNumber("price")}`;
      if ("categories" in input) product.category_ids = list(input.categories).map((c) => c.id);
      if ("collection_id" in input) product.collection_id = input.collection_id;
      if ("images" in input) product.images = list(input.images).map((image, i) => ({ id: `img_${text(product.id)}_${i + 1}`, url: image.url }));
      if ("variants" in input) {
        for (const change of list(input.variants)) {
          const variant = list(product.variants).find((v) => v.id === change.id);
          if (!variant) continue;
          Object.assign(variant, { ...change, prices: "prices" in change ? storedPrices(change.prices, priceId) : variant.prices });
        }
      }
      for (const key of ["categories", "collection_id", "images", "variants"]) delete input[key];
      Object.assign(product, input);
      return { product: productReply(state, product) };
    });
    r.delete(`${C}/products/:id`, ({ state, params }) => {
      const index = state.products.findIndex((p) => p.id === params.id);
      if (index === -1) return notFound("Product not found");
      state.products.splice(index, 1);
      return { id: params.id, deleted: true };
    });

    const findVariant = (products: Json[], productId: string, variantId: string) => {
      const product = products.find((p) => p.id === productId);
      const variant = product ? list(product.variants).find((v) => v.id === variantId) : undefined;
      return product && variant ? { product, variant } : null;
    };
    r.get(`${C}/products/:id/variants/:variantId`, ({ state, params }) => {
      const found = findVariant(state.products, params.id, params.variantId);
      return found ? { variant: variantReply(found.product, found.variant) } : notFound("Variant not found");
    });
    r.post(`${C}/products/:id/variants/:variantId`, ({ state, params, body, service }) => {
      const found = findVariant(state.products, params.id, params.variantId);
      if (!found) return notFound("Variant not found");
      const input = (body ?? {}) as Json;
      const priceId = () => `price_${service.nextNumber("price")}`;
      const images = "images" in input ? list(input.images).map((image, i) => ({ id: `img_${params.variantId}_${i + 1}`, url: image.url })) : found.variant.images;
      Object.assign(found.variant, { ...input, images, prices: "prices" in input ? storedPrices(input.prices, priceId) : found.variant.prices });
      return { product: productReply(state, found.product) };
    });
    r.delete(`${C}/products/:id/variants/:variantId`, ({ state, params }) => {
      const found = findVariant(state.products, params.id, params.variantId);
      if (!found) return notFound("Variant not found");
      found.product.variants = list(found.product.variants).filter((v) => v !== found.variant);
      return { id: params.variantId, deleted: true };
    });

    r.get(`${C}/product-categories`, ({ state, query }) => ({
      product_categories:
        query.get("include_descendants_tree") === "true"
          ? categoryTree(state.productCategories, null)
          : state.productCategories.map((c) => ({ ...c })),
    }));
    const categoryFields = (input: Json) => ({
      name: input.name,
      handle: input.handle,
      description: input.description ?? null,
      parent_category_id: input.parent_category_id ?? null,
      is_active: input.is_active ?? true,
      is_internal: input.is_internal ?? false,
    });
    r.post(`${C}/product-categories`, ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      if (text(input.name) === "") return badRequest("name is required");
      const category = { id: `pcat_${service.nextNumber("category")}`, product_count: 0, ...categoryFields(input) };
      state.productCategories.push(category);
      return { product_category: category };
    });
    r.post(`${C}/product-categories/:id`, ({ state, params, body }) => {
      const category = state.productCategories.find((c) => c.id === params.id);
      if (!category) return notFound("Category not found");
      Object.assign(category, categoryFields({ ...category, ...((body ?? {}) as Json) }));
      return { product_category: category };
    });
    r.delete(`${C}/product-categories/:id`, ({ state, params }) => {
      const category = state.productCategories.find((c) => c.id === params.id);
      if (!category) return notFound("Category not found");
      if (Number(category.product_count ?? 0) > 0) return badRequest("Cannot delete a category with products");
      state.productCategories = state.productCategories.filter((c) => c !== category);
      return { id: params.id, deleted: true };
    });

    r.get(`${C}/collections`, ({ state }) => ({ collections: state.collections, count: state.collections.length }));
    r.post(`${C}/collections`, ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      const collection = { id: `pcol_${service.nextNumber("collection")}`, title: input.title, handle: input.handle };
      state.collections.push(collection);
      return { collection };
    });
    r.post(`${C}/collections/:id`, ({ state, params, body }) => {
      const collection = state.collections.find((c) => c.id === params.id);
      if (!collection) return notFound("Collection not found");
      Object.assign(collection, body as Json);
      return { collection };
    });
    r.delete(`${C}/collections/:id`, ({ state, params }) => {
      const before = state.collections.length;
      state.collections = state.collections.filter((c) => c.id !== params.id);
      return state.collections.length < before ? { id: params.id, deleted: true } : notFound("Collection not found");
    });

    r.get(`${C}/regions`, ({ state }) => ({ regions: state.regions, count: state.regions.length }));
    r.get(`${C}/stores`, ({ state }) => ({ stores: state.commerceStores }));
  },
};

/** A region as the service answers it. */
export function regionFixture(id: string, name: string, currency_code: string): Json {
  return { id, name, currency_code, countries: [], payment_providers: [] };
}
