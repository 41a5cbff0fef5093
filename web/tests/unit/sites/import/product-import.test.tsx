import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { VirtuosoMockContext } from "react-virtuoso";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ProductImport } from "../../../../src/features/sites/import/ProductImport";
import { amazonLinks, credentialsOf, isDroppableTable, previewPriceText, savedCredentialOf } from "../../../../src/features/sites/import/import-rules";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache as render } from "../../support/request-cache";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });

const I = "/api/admin/import";
const inputOf = (testId: string) => {
  const element = screen.getByTestId(testId);
  return (element.tagName === "INPUT" || element.tagName === "TEXTAREA" ? element : element.querySelector("input, textarea")) as HTMLInputElement;
};
const typeInto = (testId: string, text: string) => fireEvent.change(inputOf(testId), { target: { value: text } });
const previews = () => site.requests({ method: "POST", path: `${I}/preview` });
const product = (n: number) => ({ title: `商品 ${n}`, source_type: "shopify", external_id: `ext-${n}`, images: [], variants: [] });

describe("import rules", () => {
  it("trims Amazon lines and drops empty ones, in order", () => {
    expect(amazonLinks("  https://a/dp/1 \n\n\t\nhttps://a/dp/2\r\n")).toEqual(["https://a/dp/1", "https://a/dp/2"]);
  });

  it.each([
    ["shopify", { shopDomain: " s.myshopify.com ", accessToken: " shpat_1 " }, { shop_domain: "s.myshopify.com", access_token: "shpat_1" }],
    ["woo", { shopDomain: "w.example", consumerKey: "ck", consumerSecret: " " }, null],
    ["woo", { shopDomain: "w.example", consumerKey: "ck", consumerSecret: "cs" }, { shop_domain: "w.example", api_key: "ck", api_secret: "cs" }],
    ["shoplazza", { shopDomain: "", accessToken: "t" }, null],
  ] as const)("credentials of %s", (source, inputs, expected) => {
    const blank = { accessToken: "", consumerKey: "", consumerSecret: "" };
    expect(credentialsOf(source, { ...blank, ...inputs })).toEqual(expected);
  });

  it("shows at most the last four characters of a stored token", () => {
    const reply = { credentials: { shopify: { exists: true, metadata: { shop_domain: "s.myshopify.com", access_token: "shpat_abcdef123456" } } } };
    expect(savedCredentialOf(reply, "shopify")).toEqual({ exists: true, shopDomain: "s.myshopify.com", secretTail: "••••3456" });
    expect(savedCredentialOf(null, "woo").exists).toBe(false);
  });

  it.each([
    [{ price: { amount: 500, currency: "usd" }, variants: [{ price: { amount: 1999, currency: "cny" } }] }, "$5.00"],
    [{ variants: [{ price: { amount: 1999, currency: "cny" } }] }, "¥19.99"],
    [{ variants: [{}] }, "—"],
    [{}, "—"],
  ])("preview price of %j is %s", (record, text) => {
    expect(previewPriceText(record)).toBe(text);
  });

  it.each([
    ["goods.csv", true],
    ["goods.tsv", true],
    ["goods.CSV", false],
    ["goods.xlsx", false],
  ])("a dropped %s is taken: %s", (name, taken) => {
    expect(isDroppableTable(name)).toBe(taken);
  });
});

describe("product import", () => {
  beforeEach(() => {
    site.seed({ sites: [siteFixture(1)] });
    useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
    useActiveSiteStore.getState().setWorkspace("import");
  });

  it("asks to save store credentials first and sends no preview", async () => {
    render(<ProductImport />);
    fireEvent.click(screen.getByTestId("import-source-shoplazza"));
    await waitFor(() => expect(site.requests({ method: "GET", path: `${I}/credentials` })).toHaveLength(1));
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    expect((await screen.findByTestId("import-warnings")).textContent).toContain("请先保存店铺凭证,再解析预览");
    expect(previews()).toEqual([]);
  });

  it("refuses incomplete credentials, then saves them once and shows the card", async () => {
    render(<ProductImport />);
    fireEvent.click(screen.getByTestId("import-source-woo"));
    await screen.findByTestId("shop-domain-input");
    typeInto("shop-domain-input", "shop.example.com");
    typeInto("consumer-key-input", "ck_live_1234");
    expect(inputOf("consumer-secret-input").getAttribute("autocomplete")).toBe("off");
    fireEvent.click(screen.getByTestId("save-credentials-btn"));
    expect((await screen.findByTestId("import-warnings")).textContent).toContain("请完整填写店铺域名与凭证");
    expect(site.requests({ method: "PUT", path: `${I}/credentials` })).toEqual([]);

    typeInto("consumer-secret-input", "cs_secret_9876");
    fireEvent.click(screen.getByTestId("save-credentials-btn"));
    const card = await screen.findByTestId("saved-credential-card");
    expect(card.textContent).toContain("shop.example.com");
    expect(card.textContent).toContain("••••1234");
    expect(card.textContent).not.toContain("ck_live");
    expect(site.requests({ method: "PUT", path: `${I}/credentials` })[0].body).toEqual({
      provider: "woo",
      credentials: { shop_domain: "shop.example.com", api_key: "ck_live_1234", api_secret: "cs_secret_9876" },
    });
    fireEvent.click(screen.getByRole("button", { name: "更换" }));
    expect(inputOf("shop-domain-input").value).toBe("shop.example.com");
    expect(inputOf("consumer-key-input").value).toBe("");
    expect(inputOf("consumer-secret-input").value).toBe("");
  });

  it("shows saved credentials that failed to load as the failure, not as none saved, and loads them again on request", async () => {
    site.seed({ importCredentials: { shopify: { shop_domain: "s.myshopify.com", access_token: "shpat_1" } } });
    site.fail({ method: "GET", path: `${I}/credentials`, status: 500, body: { error: "凭证服务维护中" }, times: 1 });
    render(<ProductImport />);
    fireEvent.click(screen.getByTestId("import-source-shopify"));
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("凭证服务维护中");
    expect(screen.queryByTestId("shop-domain-input")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    expect((await screen.findByTestId("saved-credential-card")).textContent).toContain("s.myshopify.com");
  });

  it("keeps the service's warnings and adds its own for an empty preview", async () => {
    site.seed({ importPreviews: { amazon: { products: [], warnings: ["链接 2 无法解析"] } } });
    render(<ProductImport />);
    fireEvent.click(screen.getByTestId("import-source-amazon"));
    typeInto("amazon-links-input", " https://www.amazon.com/dp/B0C1X2Y3Z4 \n\n https://www.amazon.com/dp/bad ");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await waitFor(() => expect(screen.getByTestId("import-warnings").textContent).toBe(" 链接 2 无法解析 未找到可导入的商品"));
    expect(previews()[0].body).toEqual({ source_type: "amazon", urls: ["https://www.amazon.com/dp/B0C1X2Y3Z4", "https://www.amazon.com/dp/bad"] });
    expect(screen.getByTestId("parse-preview-btn")).toBeTruthy();
  });

  it("imports what is left after removing rows, shows the result and goes to the products", async () => {
    site.seed({
      importCredentials: { shopify: { shop_domain: "s.myshopify.com", access_token: "shpat_1" } },
      importPreviews: { shopify: { products: [1, 2, 3, 4, 5].map(product), warnings: [] } },
      importResult: { message: "导入完成", created: 3, failed: 0, errors: [] },
    });
    // The preview draws the rows in view: here a view of 300 px with rows of 60.
    render(
      <VirtuosoMockContext.Provider value={{ viewportHeight: 300, itemHeight: 60 }}>
        <ProductImport />
      </VirtuosoMockContext.Provider>,
    );
    fireEvent.click(screen.getByTestId("import-source-shopify"));
    await screen.findByTestId("saved-credential-card");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await screen.findByText("5 个商品待导入");
    fireEvent.click(screen.getAllByRole("button", { name: "移除" })[0]);
    fireEvent.click(screen.getAllByRole("button", { name: "移除" })[2]);
    expect(screen.getByTestId("preview-count").textContent).toBe("3 个商品待导入");
    fireEvent.click(screen.getByTestId("confirm-import-btn"));
    const result = await screen.findByTestId("import-result");
    const [execute] = site.requests({ method: "POST", path: `${I}/execute` });
    expect(execute.body).toEqual({ products: [2, 3, 5].map(product), source_type: "shopify" });
    expect(result.textContent).toContain("成功导入 3");
    expect(result.textContent).not.toContain("导入失败");
    expect(result.textContent).not.toContain("错误详情:");
    fireEvent.click(screen.getByTestId("view-products-btn"));
    expect(useActiveSiteStore.getState().workspace).toBe("products");
  });

  it("says that a file of one line holds no products, and sends it whole", async () => {
    render(<ProductImport />);
    fireEvent.change(screen.getByTestId("csv-file-input"), { target: { files: [new File(["白毫银针,BY-1,39.9"], "one-line.csv", { type: "text/csv" })] } });
    await screen.findByTestId("chosen-file");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await waitFor(() => expect(screen.getByTestId("import-warnings").textContent).toBe(" 未找到可导入的商品"));
    const [part] = (previews()[0].body as { parts: Array<{ filename: string; text: string }> }).parts;
    expect([part.filename, part.text]).toEqual(["one-line.csv", "白毫银针,BY-1,39.9"]);
  });

  it("draws one picture and the count of a product with ten thousand pictures, and a huge text only as far as its line", async () => {
    const images = Array.from({ length: 10_000 }, (_, i) => ({ remote_url: `http://img.test/${i}.png` }));
    site.seed({
      importCredentials: { shopify: { shop_domain: "s.myshopify.com", access_token: "shpat_1" } },
      importPreviews: { shopify: { products: [{ ...product(1), images, description: "长".repeat(2_000_000), variants: [{}, {}] }], warnings: [] } },
    });
    render(
      <VirtuosoMockContext.Provider value={{ viewportHeight: 300, itemHeight: 60 }}>
        <ProductImport />
      </VirtuosoMockContext.Provider>,
    );
    fireEvent.click(screen.getByTestId("import-source-shopify"));
    await screen.findByTestId("saved-credential-card");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    const row = await screen.findByTestId("preview-row");
    expect(row.querySelectorAll("img")).toHaveLength(1);
    expect(row.textContent).toContain("10000 张图");
    expect(row.textContent).toContain("2 个变体");
    expect(row.querySelector("p.truncate")?.textContent).toBe("长".repeat(500));
  });

  it("drops a preview whose links were edited while it was made", async () => {
    site.seed({ importPreviews: { amazon: { products: [product(1)], warnings: [] } } });
    const held = site.hold({ method: "POST", path: `${I}/preview` });
    render(<ProductImport />);
    fireEvent.click(screen.getByTestId("import-source-amazon"));
    typeInto("amazon-links-input", "https://www.amazon.com/dp/B0C1X2Y3Z4");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await held.reached;
    typeInto("amazon-links-input", "https://www.amazon.com/dp/B0D5E6F7G8");
    await waitFor(() => expect(screen.getByTestId("parse-preview-btn").getAttribute("data-loading")).toBeNull());
    held.release();
    // A newer parse of the edited links shows; the older reply never does.
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await screen.findByText("1 个商品待导入");
    expect(previews().map((r) => (r.body as { urls: string[] }).urls)).toEqual([["https://www.amazon.com/dp/B0C1X2Y3Z4"], ["https://www.amazon.com/dp/B0D5E6F7G8"]]);
  });

  it("lets an import under way finish when the screen is left, and drops only its answer", async () => {
    site.seed({
      importCredentials: { shopify: { shop_domain: "s.myshopify.com", access_token: "shpat_1" } },
      importPreviews: { shopify: { products: [1, 2, 3].map(product), warnings: [] } },
    });
    const view = render(
      <VirtuosoMockContext.Provider value={{ viewportHeight: 300, itemHeight: 60 }}>
        <ProductImport />
      </VirtuosoMockContext.Provider>,
    );
    fireEvent.click(screen.getByTestId("import-source-shopify"));
    await screen.findByTestId("saved-credential-card");
    fireEvent.click(screen.getByTestId("parse-preview-btn"));
    await screen.findByText("3 个商品待导入");
    const held = site.hold({ method: "POST", path: `${I}/execute` });
    fireEvent.click(screen.getByTestId("confirm-import-btn"));
    await held.reached;
    view.unmount();
    held.release();
    await waitFor(() => expect(site.requests({ method: "POST", path: `${I}/execute` })).toHaveLength(1));
    expect(site.requests({ method: "POST", path: `${I}/execute` })[0].body).toEqual({ products: [1, 2, 3].map(product), source_type: "shopify" });
  });

  it("ignores a dropped .CSV and takes the same file from the file choice", async () => {
    render(<ProductImport />);
    const upper = new File(["title,sku,price\n杯子,MUG,9.9\n"], "goods.CSV", { type: "text/csv" });
    fireEvent.drop(screen.getByTestId("csv-drop-area"), { dataTransfer: { files: [upper] } });
    expect(screen.queryByTestId("chosen-file")).toBeNull();
    fireEvent.change(screen.getByTestId("csv-file-input"), { target: { files: [upper] } });
    expect((await screen.findByTestId("chosen-file")).textContent).toContain("goods.CSV");
  });
});
