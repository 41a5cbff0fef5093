// Product categories as the service nests them (`category_children`) and as
// pickers and counts use them: flattened depth-first, in the service's order.

import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";

export interface CategoryNode extends JsonObject {
  id: string;
  name: string;
  category_children: CategoryNode[];
}

export function toCategoryNode(value: unknown): CategoryNode | null {
  if (!isObject(value)) return null;
  const id = textOf(value.id);
  if (id === "") return null;
  const children = Array.isArray(value.category_children) ? value.category_children : [];
  return {
    ...value,
    id,
    name: textOf(value.name),
    category_children: children.map(toCategoryNode).filter((child): child is CategoryNode => child !== null),
  };
}

/** The top-level list of a `categories.list` reply. */
export function categoryTreeOf(reply: unknown): CategoryNode[] {
  return listOf(reply, "product_categories")
    .map(toCategoryNode)
    .filter((node): node is CategoryNode => node !== null);
}

/** The key and the load of the category tree (the categories page and the pickers). */
export const CATEGORY_TREE = ["categories", "tree"] as const;
export const loadCategoryTree = async (): Promise<CategoryNode[]> => categoryTreeOf(await siteApi.categories.list({ include_descendants_tree: true }));

/** Each category, then its children recursively, in the order given. */
export function flattenCategories(nodes: CategoryNode[]): CategoryNode[] {
  return nodes.flatMap((node) => [node, ...flattenCategories(node.category_children)]);
}

export interface NamedOption {
  id: string;
  label: string;
}

/** The collections of a `collections.list` reply as {id, title}. */
export function collectionsOf(reply: unknown): Array<{ id: string; title: string; handle: string }> {
  return listOf(reply, "collections")
    .filter(isObject)
    .map((entry) => ({ id: textOf(entry.id), title: textOf(entry.title), handle: textOf(entry.handle) }))
    .filter((entry) => entry.id !== "");
}
