import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../../../src/features/auth/stores/auth-store";
import { ProductsPage } from "../../../../src/features/sites/catalogue/products/ProductsPage";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { regionFixture } from "../../../fakes/site/routes/catalogue";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache } from "../../support/request-cache";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const PRODUCTS = "/api/admin/commerce/products";
const creates = () => site.requests({ method: "POST", path: PRODUCTS });

function storedProduct(n: number, patch: Record<string, unknown> = {}) {
  return {
    id: `prod_${n}`,
    title: `商品 ${n}`,
    status: "draft",
    handle: `p-${n}`,
    thumbnail: null,
    images: [],
    options: [{ id: "opt_1", title: "Color", values: [{ id: "ov_1", value: "Red" }] }],
    variants: [{ id: `variant_${n}`, title: "Red", sku: `SKU-${n}`, manage_inventory: false, options: { Color: "Red" }, prices: [{ id: "price_1", amount: 1999, currency_code: "usd" }] }],
    category_ids: [],
    collection_id: null,
    created_at: "2026-03-01T08:00:00.000Z",
    ...patch,
  };
}

async function openWizard() {
  renderInCache(<ProductsPage />);
  fireEvent.click(await screen.findByTestId("new-product-btn"));
  await screen.findByTestId("product-title-input");
}

const inputOf = (element: HTMLElement) => (element.tagName === "INPUT" ? element : element.querySelector("input")) as HTMLInputElement;
const typeInto = (element: HTMLElement, text: string) => fireEvent.change(element.querySelector("input, textarea") ?? element, { target: { value: text } });

describe("products", () => {
  beforeEach(() => {
    site.seed({ sites: [siteFixture(1)], regions: [regionFixture("reg_eu", "欧洲", "eur")], commerceStores: [{ id: "store_1", supported_currencies: [{ currency_code: "usd" }] }] });
    useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
  });

  it("pages through more products than one page holds, under the count of all", async () => {
    site.seed({ products: Array.from({ length: 55 }, (_, i) => storedProduct(i + 1)) });
    renderInCache(<ProductsPage />);
    expect((await screen.findByTestId("products-count")).textContent).toBe("55 个商品");
    expect(screen.getAllByTestId("product-row")).toHaveLength(50);
    expect(screen.getByTestId("products-paging-label").textContent).toBe("第 1 / 2 页");
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await waitFor(() => expect(screen.getAllByTestId("product-row")).toHaveLength(5));
    expect(screen.getByTestId("products-paging-label").textContent).toBe("第 2 / 2 页");
    expect(screen.getAllByTestId("product-row")[0].textContent).toContain(storedProduct(51).title as string);
    expect(site.requests({ method: "GET", path: PRODUCTS }).map((r) => r.query)).toEqual(["?limit=50&offset=0", "?limit=50&offset=50"]);
  });

  it("goes back to the last page with rows when the page shown has emptied", async () => {
    site.seed({ products: Array.from({ length: 51 }, (_, i) => storedProduct(i + 1)) });
    renderInCache(<ProductsPage />);
    await screen.findByTestId("products-paging");
    site.seed({ products: Array.from({ length: 50 }, (_, i) => storedProduct(i + 1)) });
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    await waitFor(() => expect(site.requests({ method: "GET", path: PRODUCTS }).filter((r) => r.query === "?limit=50&offset=0").length).toBe(2));
    await waitFor(() => expect(screen.getAllByTestId("product-row")).toHaveLength(50));
    expect(screen.queryByTestId("products-paging")).toBeNull();
    expect(screen.getByTestId("products-count").textContent).toBe("50 个商品");
  });

  it("lists products with SKU, price and the two status chips", async () => {
    site.seed({ products: [storedProduct(1, { status: "proposed" }), storedProduct(2, { status: "published", variants: [] })] });
    renderInCache(<ProductsPage />);
    await screen.findByText("2 个商品");
    const [first, second] = screen.getAllByTestId("product-row");
    expect(within(first).getByText("SKU SKU-1")).toBeTruthy();
    expect(within(first).getByTestId("product-price").textContent).toBe("19.99 USD");
    expect(within(first).getByText("草稿")).toBeTruthy();
    expect(within(second).getByText("SKU —")).toBeTruthy();
    expect(within(second).getByTestId("product-price").textContent).toBe("—");
    expect(within(second).getByText("上架")).toBeTruthy();
    expect(site.requests({ method: "GET", path: PRODUCTS })[0].query).toBe("?limit=50&offset=0");
  });

  it.each([
    ["no title", () => {}, "请填写商品名称"],
    ["no currency price", () => typeInto(screen.getByTestId("product-title-input"), "Mug"), "请为变体「Default variant」填写至少一种货币价格"],
  ])("stops on %s and sends nothing", async (_, fill, message) => {
    await openWizard();
    fill();
    fireEvent.click(screen.getByTestId("save-draft-btn"));
    expect((await screen.findByTestId("wizard-message")).textContent).toBe(message);
    expect(creates()).toEqual([]);
    expect(site.requests({ method: "POST", path: "/api/admin/commerce/uploads" })).toEqual([]);
  });

  async function fillSingleProduct() {
    await openWizard();
    typeInto(screen.getByTestId("product-title-input"), " 陶瓷杯 ");
    fireEvent.change(screen.getByTestId("media-file-input"), { target: { files: [new File(["png"], "cup.png", { type: "image/png" })] } });
    await screen.findByText("缩略图");
    fireEvent.click(screen.getByTestId("wizard-next-btn"));
    fireEvent.click(await screen.findByTestId("wizard-next-btn"));
    typeInto(await screen.findByTestId("price-usd"), "19.99");
    typeInto(screen.getByTestId("price-reg_reg_eu"), "0.13");
  }

  it("uploads the picked file, then creates the product and opens it", async () => {
    await fillSingleProduct();
    fireEvent.click(screen.getByTestId("publish-btn"));
    await screen.findByTestId("product-detail");
    const [upload] = site.requests({ method: "POST", path: "/api/admin/commerce/uploads" });
    expect((upload.body as { parts: Array<{ name: string; filename: string }> }).parts.map((p) => [p.name, p.filename])).toEqual([["files", "cup.png"]]);
    const [created] = creates();
    expect(created.body).toEqual({
      title: "陶瓷杯",
      status: "published",
      thumbnail: expect.stringMatching(/\/uploads\/1\/cup\.png$/),
      options: [{ title: "Default option", values: ["Default option value"] }],
      variants: [
        {
          title: "Default variant",
          options: { "Default option": "Default option value" },
          manage_inventory: false,
          prices: [{ amount: 1999, currency_code: "usd" }, { amount: 13, currency_code: "eur", rules: { region_id: "reg_eu" } }],
        },
      ],
    });
    expect(screen.getByText("prod_1")).toBeTruthy();
  });

  it("sends nothing further when the upload fails", async () => {
    site.fail({ method: "POST", path: "/api/admin/commerce/uploads", status: 500, body: { error: "存储不可用" } });
    await fillSingleProduct();
    fireEvent.click(screen.getByTestId("publish-btn"));
    expect((await screen.findByTestId("wizard-message")).textContent).toBe("存储不可用");
    expect(creates()).toEqual([]);
  });

  it("edits a variant's price in the product editor and deletes the product", async () => {
    site.seed({ products: [storedProduct(1, { subtitle: "旧", collection_id: null })] });
    renderInCache(<ProductsPage />);
    fireEvent.click(await screen.findByRole("button", { name: "查看详情" }));
    await screen.findByTestId("product-detail");
    typeInto(screen.getByTestId("price-usd"), "25");
    typeInto(screen.getAllByLabelText("副标题")[0], "");
    fireEvent.click(screen.getByTestId("save-product-btn"));
    await waitFor(() => expect(site.requests({ method: "POST", path: `${PRODUCTS}/:id` })).toHaveLength(1));
    const [update] = site.requests({ method: "POST", path: `${PRODUCTS}/:id` });
    expect(update.body).toEqual({
      title: "商品 1",
      subtitle: null,
      handle: "p-1",
      description: null,
      status: "draft",
      thumbnail: null,
      images: [],
      categories: [],
      collection_id: null,
      variants: [{ id: "variant_1", title: "Red", sku: "SKU-1", manage_inventory: false, prices: [{ amount: 2500, currency_code: "usd" }] }],
    });

    site.fail({ method: "DELETE", path: `${PRODUCTS}/:id`, status: 500, body: {}, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "删除" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("确定删除「商品 1」？此操作不可撤销。")).toBeTruthy();
    fireEvent.click(within(dialog).getByTestId("confirm-dialog-confirm"));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("删除失败");
    fireEvent.click(within(dialog).getByTestId("confirm-dialog-confirm"));
    await screen.findByText("暂无商品");
  });

  it("opens no editor while the regions failed to load (a save would drop the region prices), and opens it on a retry", async () => {
    const regionPrice = { id: "price_eu", amount: 1500, currency_code: "eur", rules: { region_id: "reg_eu" } };
    site.seed({ products: [storedProduct(1, { variants: [{ ...storedProduct(1).variants[0], prices: [storedProduct(1).variants[0].prices[0], regionPrice] }] })] });
    site.fail({ method: "GET", path: "/api/admin/commerce/regions", status: 502, body: { error: "区域服务不可用" }, times: 1 });
    renderInCache(<ProductsPage />);
    fireEvent.click(await screen.findByRole("button", { name: "查看详情" }));
    expect((await screen.findByRole("alert")).textContent).toBe("区域服务不可用");
    expect(screen.queryByTestId("product-detail")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("product-detail");
    expect(inputOf(screen.getByTestId("price-reg_reg_eu")).value).toBe("15");
  });

  it("says in the organisation card that the categories failed to load, and loads them again on request", async () => {
    site.seed({ products: [storedProduct(1)], productCategories: [{ id: "pcat_a", name: "服装", parent_category_id: null }] });
    site.fail({ method: "GET", path: "/api/admin/commerce/product-categories", status: 500, body: {}, times: 1 });
    renderInCache(<ProductsPage />);
    fireEvent.click(await screen.findByRole("button", { name: "查看详情" }));
    await screen.findByTestId("product-detail");
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("类目加载失败");
    fireEvent.click(screen.getByTestId("load-retry"));
    await waitFor(() => expect(site.requests({ method: "GET", path: "/api/admin/commerce/product-categories" })).toHaveLength(2));
    // The picker offers the category now (its hidden native select lists the choices).
    await waitFor(() => expect([...document.querySelectorAll("select option")].map((option) => option.textContent)).toContain("服装"));
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it("shows 商品不存在 for a missing product and only the sign-in line without a token", async () => {
    site.seed({ products: [storedProduct(1)] });
    site.answer({ method: "GET", path: `${PRODUCTS}/:id`, status: 200, body: {} });
    const { unmount } = renderInCache(<ProductsPage />);
    fireEvent.click(await screen.findByRole("button", { name: "查看详情" }));
    expect((await screen.findByRole("alert")).textContent).toBe("商品不存在");
    fireEvent.click(screen.getByRole("button", { name: "返回列表" }));
    await screen.findByText("1 个商品");
    unmount();
    site.log.length = 0;
    useAuthStore.setState({ token: null });
    renderInCache(<ProductsPage />);
    expect(screen.getByText("请先登录以使用此功能")).toBeTruthy();
    expect(site.log).toEqual([]);
  });
});
