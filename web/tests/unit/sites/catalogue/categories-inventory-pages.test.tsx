import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CategoriesPage } from "../../../../src/features/sites/catalogue/categories/CategoriesPage";
import { CollectionsPage } from "../../../../src/features/sites/catalogue/collections/CollectionsPage";
import { InventoryPage } from "../../../../src/features/sites/catalogue/inventory/InventoryPage";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache } from "../../support/request-cache";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const C = "/api/admin/commerce";
const typeInto = (testId: string, text: string) => fireEvent.change(inputOf(testId), { target: { value: text } });
const inputOf = (testId: string) => {
  const element = screen.getByTestId(testId);
  return (element.tagName === "INPUT" ? element : element.querySelector("input")) as HTMLInputElement;
};
const writes = () => site.log.filter((r) => r.method !== "GET").map((r) => `${r.method} ${r.path}`);

beforeEach(() => {
  site.seed({ sites: [siteFixture(1)] });
  useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
});
afterEach(() => vi.restoreAllMocks());

describe("categories", () => {
  beforeEach(() => {
    site.seed({
      productCategories: [
        { id: "pcat_a", name: "服装", handle: "clothes", parent_category_id: null, is_active: true, is_internal: false, product_count: 2 },
        { id: "pcat_b", name: "上衣", handle: "tops", parent_category_id: "pcat_a", is_active: false, is_internal: true },
        { id: "pcat_c", name: "T恤", handle: "tees", parent_category_id: "pcat_b", is_active: true, is_internal: false },
      ],
    });
  });

  it("opens the top level expanded and deeper levels collapsed", async () => {
    renderInCache(<CategoriesPage />);
    await screen.findByText("3 个类目");
    expect(screen.getAllByTestId("category-row").map((row) => [row.dataset.depth, row.textContent?.includes("2 商品")])).toEqual([
      ["0", true],
      ["1", false],
    ]);
    const second = screen.getAllByTestId("category-row")[1];
    expect(within(second).getByText("停用")).toBeTruthy();
    expect(within(second).getByText("内部")).toBeTruthy();
    fireEvent.click(within(second).getByRole("button", { name: "展开" }));
    await waitFor(() => expect(screen.getAllByTestId("category-row")).toHaveLength(3));
    expect(screen.getAllByTestId("category-row")[2].style.paddingLeft).toBe("60px");
  });

  it("creates a category whose handle follows its name", async () => {
    renderInCache(<CategoriesPage />);
    fireEvent.click(await screen.findByTestId("new-category-btn"));
    typeInto("category-name-input", "夏季 新品");
    expect(inputOf("category-handle-input").value).toBe("夏季-新品");
    fireEvent.click(screen.getByRole("button", { name: "创建" }));
    await waitFor(() => expect(screen.queryByTestId("category-form")).toBeNull());
    expect(site.requests({ method: "POST", path: `${C}/product-categories` })[0].body).toEqual({
      name: "夏季 新品",
      handle: "夏季-新品",
      parent_category_id: null,
      is_active: true,
      is_internal: false,
    });
    await screen.findByText("4 个类目");
  });

  it("shows why a category with products cannot go, inside the dialog", async () => {
    renderInCache(<CategoriesPage />);
    await screen.findByText("3 个类目");
    fireEvent.click(within(screen.getAllByTestId("category-row")[0]).getByRole("button", { name: "删除" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("确定要删除类目「服装」吗？此操作不可撤销。")).toBeTruthy();
    fireEvent.click(within(dialog).getByTestId("confirm-dialog-confirm"));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("无法删除：该类目下仍有商品");
    expect(site.state.productCategories).toHaveLength(3);
  });
});

describe("collections", () => {
  beforeEach(() => site.seed({ collections: [{ id: "pcol_summer", title: "夏季精选", handle: "summer" }] }));

  it("sends nothing for a blank title, then creates with the trimmed title and its slug", async () => {
    renderInCache(<CollectionsPage />);
    fireEvent.click(await screen.findByTestId("new-collection-btn"));
    typeInto("collection-title-input", "   ");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    expect(writes()).toEqual([]);
    typeInto("collection-title-input", " Summer Sale ");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    await screen.findByText("Summer Sale");
    expect(site.requests({ method: "POST", path: `${C}/collections` })[0].body).toEqual({ title: "Summer Sale", handle: "summer-sale" });
  });

  it.each([
    [false, []],
    [true, ["DELETE /api/admin/commerce/collections/pcol_summer"]],
  ])("deletes only when the prompt is agreed to (%s)", async (agreed, sent) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(agreed);
    renderInCache(<CollectionsPage />);
    await screen.findByText("夏季精选");
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    expect(confirm).toHaveBeenCalledWith("确定删除系列「夏季精选」？");
    if (agreed) await screen.findByText("暂无系列");
    expect(writes()).toEqual(sent);
  });
});

describe("inventory", () => {
  const locations = [
    { id: "sloc_a", name: "上海仓" },
    { id: "sloc_b", name: "深圳仓" },
  ];
  const item = { id: "iitem_1", sku: "MUG-1", title: "陶瓷杯", location_levels: [{ location_id: "sloc_a", stocked_quantity: 5, reserved_quantity: 8 }] };

  it("shows available as stocked less reserved, never below 0", async () => {
    site.seed({ stockLocations: locations, inventoryItems: [item] });
    renderInCache(<InventoryPage />);
    const row = await screen.findByTestId("inventory-row");
    expect([...row.querySelectorAll("td")].map((cell) => cell.textContent)).toEqual(["MUG-1", "陶瓷杯", "5", "0", "8", "上海仓", "缺货", "编辑删除"]);
  });

  it.each([
    ["0", ["POST /api/admin/commerce/inventory-items"]],
    ["3", ["POST /api/admin/commerce/inventory-items", "POST /api/admin/commerce/inventory-items/iitem_1/location-levels"]],
  ])("creates an item with quantity %j", async (quantity, sent) => {
    site.seed({ stockLocations: locations });
    renderInCache(<InventoryPage />);
    await screen.findByText("暂无库存项");
    fireEvent.click(screen.getByTestId("new-inventory-btn"));
    typeInto("inventory-sku-input", " NEW-1 ");
    typeInto("inventory-quantity-input", quantity);
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    await screen.findByText("NEW-1");
    expect(writes()).toEqual(sent);
    expect(site.log.find((r) => r.method === "POST")?.body).toEqual({ sku: "NEW-1" });
    if (sent.length > 1) expect(site.log.filter((r) => r.method === "POST")[1].body).toEqual({ location_id: "sloc_a", stocked_quantity: 3 });
  });

  it("saves the item, then shows the level failure and keeps the form", async () => {
    site.seed({ stockLocations: locations, inventoryItems: [item] });
    site.fail({ method: "POST", path: `${C}/inventory-items/:id/location-levels/:locationId`, status: 500, body: { message: "库存服务不可用" } });
    renderInCache(<InventoryPage />);
    fireEvent.click(within(await screen.findByTestId("inventory-row")).getByRole("button", { name: "编辑" }));
    typeInto("inventory-title-input", "新杯子");
    typeInto("inventory-quantity-input", "0");
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    expect((await screen.findByTestId("page-message")).textContent).toBe("库存服务不可用");
    expect(site.state.inventoryItems[0].title).toBe("新杯子");
    expect(site.requests({ method: "POST", path: `${C}/inventory-items/:id/location-levels/:locationId` })[0].body).toEqual({ stocked_quantity: 0 });
    expect(screen.getByTestId("inventory-form")).toBeTruthy();
  });

  it.each([
    ["-5", "请输入不小于 0 的整数"],
    ["3.9", "请输入不小于 0 的整数"],
    ["99999999999999999999", "数量过大"],
  ])("refuses the quantity %j under its field and sends nothing", async (quantity, why) => {
    site.seed({ stockLocations: locations, inventoryItems: [item] });
    renderInCache(<InventoryPage />);
    fireEvent.click(within(await screen.findByTestId("inventory-row")).getByRole("button", { name: "编辑" }));
    typeInto("inventory-quantity-input", quantity);
    expect(screen.getByTestId("inventory-quantity-input").getAttribute("aria-invalid")).toBe("true");
    expect((screen.getByTestId("inventory-quantity-input") as HTMLInputElement).value).toBe(quantity);
    fireEvent.click(screen.getByTestId("form-submit-btn"));
    expect((await screen.findByTestId("page-message")).textContent).toBe(`在库数量：${why}`);
    expect(writes()).toEqual([]);
  });

  it("without a warehouse warns and offers no new item", async () => {
    renderInCache(<InventoryPage />);
    await screen.findByTestId("no-warehouse");
    expect(screen.getByText("暂无库存项")).toBeTruthy();
    expect(screen.getByTestId("new-inventory-btn").hasAttribute("disabled")).toBe(true);
  });

  it("deletes after the prompt naming the SKU", async () => {
    site.seed({ stockLocations: locations, inventoryItems: [item] });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    renderInCache(<InventoryPage />);
    fireEvent.click(within(await screen.findByTestId("inventory-row")).getByRole("button", { name: "删除" }));
    await screen.findByText("暂无库存项");
    expect(confirm).toHaveBeenCalledWith("确定删除库存项「MUG-1」？");
  });
});
