// The category form, its body, and the parent choices of a move.

import { textOf } from "../../api/site-records";
import type { CategoryNode } from "../shared/category-options";
import { slugifyHandle } from "../shared/slugify-handle";

export interface CategoryForm {
  name: string;
  handle: string;
  description: string;
  parent_category_id: string;
  is_active: boolean;
  is_internal: boolean;
}

export const newCategoryForm = (): CategoryForm => ({
  name: "",
  handle: "",
  description: "",
  parent_category_id: "",
  is_active: true,
  is_internal: false,
});

export function categoryFormOf(category: CategoryNode): CategoryForm {
  return {
    name: textOf(category.name),
    handle: textOf(category.handle),
    description: textOf(category.description),
    parent_category_id: textOf(category.parent_category_id),
    is_active: category.is_active !== false,
    is_internal: category.is_internal === true,
  };
}

/** The body sent: name and handle as typed (the name's slug for an empty handle); no empty description. */
export function categoryBody(form: CategoryForm) {
  return {
    name: form.name,
    handle: form.handle === "" ? slugifyHandle(form.name) : form.handle,
    ...(form.description === "" ? {} : { description: form.description }),
    parent_category_id: form.parent_category_id === "" ? null : form.parent_category_id,
    is_active: form.is_active,
    is_internal: form.is_internal,
  };
}

function withDescendants(node: CategoryNode): string[] {
  return [node.id, ...node.category_children.flatMap(withDescendants)];
}

/**
 * The categories an edited category may move under: all but itself and its
 * descendants (only itself when it is not in the list). A new one may take any.
 */
export function parentChoices(flat: CategoryNode[], editedId: string | null): CategoryNode[] {
  if (editedId === null) return flat;
  const edited = flat.find((node) => node.id === editedId);
  const excluded = new Set(edited ? withDescendants(edited) : [editedId]);
  return flat.filter((node) => !excluded.has(node.id));
}

/** The dialog's text for a failed delete: categories that still hold products say so. */
export function categoryDeleteError(message: string): string {
  if (message.includes("product") || message.includes("商品")) return "无法删除：该类目下仍有商品";
  return message === "" ? "删除失败" : message;
}
