import { describe, expect, it } from "vitest";
import { categoryBody, categoryDeleteError, newCategoryForm, parentChoices } from "../../../../src/features/sites/catalogue/categories/category-rules";
import { collectionBody } from "../../../../src/features/sites/catalogue/collections/collection-body";
import { inventoryRowsOf, levelRequestFor, locationCell, quantityOf } from "../../../../src/features/sites/catalogue/inventory/inventory-rules";
import { categoryTreeOf, flattenCategories } from "../../../../src/features/sites/catalogue/shared/category-options";
import { followName, slugifyHandle } from "../../../../src/features/sites/catalogue/shared/slugify-handle";

describe("handles", () => {
  it.each([
    ["Summer Sale_2026!", "summer-sale-2026"],
    ["夏季 新品", "夏季-新品"],
    ["  --A__b  c--  ", "a-b-c"],
    ["!!!", ""],
    ["Café Déjà", "caf-dj"],
  ])("%j gives %j", (name, handle) => {
    expect(slugifyHandle(name)).toBe(handle);
  });

  it("follows the name letter by letter until the handle is typed in", () => {
    let state = { handle: "", handleEdited: false };
    let name = "";
    for (const letter of "Summer Sale") {
      name += letter;
      state = followName(state, name);
    }
    expect(state.handle).toBe("summer-sale");
    state = { handle: "promo", handleEdited: true };
    expect(followName(state, "Summer Sale 2").handle).toBe("promo");
  });

  it("sends the slug for an empty handle, trims collection texts and not category ones", () => {
    expect(categoryBody({ ...newCategoryForm(), name: " 夏季 新品 " })).toEqual({ name: " 夏季 新品 ", handle: "夏季-新品", parent_category_id: null, is_active: true, is_internal: false });
    expect(categoryBody({ ...newCategoryForm(), name: "!!", handle: "", description: "d", parent_category_id: "c1" })).toEqual({
      name: "!!",
      handle: "",
      description: "d",
      parent_category_id: "c1",
      is_active: true,
      is_internal: false,
    });
    expect(collectionBody(" Summer Sale ", "  ")).toEqual({ title: "Summer Sale", handle: "summer-sale" });
  });
});

describe("category tree", () => {
  const tree = categoryTreeOf({
    product_categories: [
      { id: "a", name: "A", category_children: [{ id: "b", name: "B", category_children: [{ id: "c", name: "C" }] }] },
      { id: "d", name: "D" },
      "junk",
    ],
  });
  const flat = flattenCategories(tree);

  it("flattens depth-first in the given order", () => {
    expect(flat.map((c) => c.id)).toEqual(["a", "b", "c", "d"]);
  });

  it.each([
    ["a new category may take any parent", null, ["a", "b", "c", "d"]],
    ["B leaves out itself and C", "b", ["a", "d"]],
    ["an unknown category leaves out only itself", "x", ["a", "b", "c", "d"]],
  ])("%s", (_, edited, ids) => {
    expect(parentChoices(flat, edited).map((c) => c.id)).toEqual(ids);
  });

  it.each([
    ["Category has products", "无法删除：该类目下仍有商品"],
    ["该类目下有商品", "无法删除：该类目下仍有商品"],
    ["Products exist", "Products exist"],
    ["", "删除失败"],
  ])("a delete error %j shows %j", (message, text) => {
    expect(categoryDeleteError(message)).toBe(text);
  });
});

describe("inventory", () => {
  const rows = inventoryRowsOf({
    inventory_items: [
      { id: "i1", sku: "A", stocked_quantity: 5, reserved_quantity: 8, location_levels: [{ location_id: "l1", location: { name: "上海仓" } }] },
      { id: "i2", stocked_quantity: 3, location_levels: [{ location_id: "l2", location: null }] },
      { id: "i3" },
    ],
  });

  it("computes available, the chip basis and the warehouse cell", () => {
    expect(rows.map((r) => [r.available, locationCell(r)])).toEqual([
      [0, "上海仓"],
      [3, "默认仓"],
      [0, "—"],
    ]);
    expect(inventoryRowsOf({})).toEqual([]);
  });

  it.each([
    ["-5", null],
    ["3.9", null],
    ["3.0", 3],
    ["0", 0],
    ["", 0],
    ["abc", null],
    ["１x", null],
    ["１２", 12],
    ["12", 12],
  ])("quantity %j saves %j", (text, quantity) => {
    expect(quantityOf(text)).toBe(quantity);
  });

  it.each([
    ["its level at the chosen warehouse", "l1", { kind: "set", locationId: "l1" }],
    ["a new level where it has none", "l9", { kind: "add", locationId: "l9" }],
  ])("changes %s", (_, location, request) => {
    expect(levelRequestFor(rows[0], location)).toEqual(request);
  });
});
