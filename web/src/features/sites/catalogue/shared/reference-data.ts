// The lists the product editors offer and price against, loaded side by side.
// Each falls back to empty when its request fails, so the editor still opens.

import { siteApi } from "../../api/site-api";
import { categoryTreeOf, collectionsOf, flattenCategories, type CategoryNode } from "./category-options";
import { priceSetupOf, type PriceSetup } from "../pricing/price-columns";

export interface CatalogueReference {
  categories: CategoryNode[];
  collections: Array<{ id: string; title: string }>;
  prices: PriceSetup;
}

const orNull = (request: Promise<unknown>) => request.catch(() => null);

export async function loadPriceSetup(): Promise<PriceSetup> {
  const [regions, stores] = await Promise.all([orNull(siteApi.regions.list()), orNull(siteApi.commerceStores.list())]);
  return priceSetupOf(stores, regions);
}

export async function loadCatalogueReference(): Promise<CatalogueReference> {
  const [categories, collections, prices] = await Promise.all([
    orNull(siteApi.categories.list({ include_descendants_tree: true })),
    orNull(siteApi.collections.list()),
    loadPriceSetup(),
  ]);
  return { categories: flattenCategories(categoryTreeOf(categories)), collections: collectionsOf(collections), prices };
}
