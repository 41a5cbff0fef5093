// What the product screens offer and price against: the price setup (regions and the
// store's currencies), and the categories and collections of the organisation pickers.
// Each is a load of its own; a failed one is shown as such, never as an empty list.

import type { UseQueryResult } from "@tanstack/react-query";
import { siteApi } from "../../api/site-api";
import { useSiteQuery } from "../../hooks/use-site-query";
import { priceSetupOf, type PriceSetup } from "../pricing/price-columns";
import { collectionsOf, flattenCategories, loadCategoryTree, type CategoryNode, CATEGORY_TREE } from "./category-options";

/**
 * The price columns from the regions and the commerce store. Both must answer: without
 * the regions, an editor would show no region prices and a save would send none, so a
 * failure of either fails the editor's load instead of counting as "no regions".
 */
export async function loadPriceSetup(): Promise<PriceSetup> {
  const [regions, stores] = await Promise.all([siteApi.regions.list(), siteApi.commerceStores.list()]);
  return priceSetupOf(stores, regions);
}

export const COLLECTIONS = ["collections", "list"] as const;

export interface OrganisationChoices {
  categories: UseQueryResult<CategoryNode[]>;
  collections: UseQueryResult<Array<{ id: string; title: string; handle: string }>>;
}

/** The categories (a tree, flattened by the pickers) and the collections the pickers offer. */
export function useOrganisationChoices(): OrganisationChoices {
  const categories = useSiteQuery({ key: CATEGORY_TREE, load: loadCategoryTree });
  const collections = useSiteQuery({ key: COLLECTIONS, load: async () => collectionsOf(await siteApi.collections.list()) });
  return { categories, collections };
}

/** The flattened categories of the pickers (depth first), empty until loaded. */
export const flatCategories = (choices: OrganisationChoices): CategoryNode[] => flattenCategories(choices.categories.data ?? []);
