// Every storefront screen the same way when a new token loads it again and that load fails:
// what the screen showed stays, the failure shows on a line beside it with 重新加载, and
// the press brings the new answer.

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { CategoriesPage } from "../../../src/features/sites/catalogue/categories/CategoriesPage";
import { CollectionsPage } from "../../../src/features/sites/catalogue/collections/CollectionsPage";
import { InventoryPage } from "../../../src/features/sites/catalogue/inventory/InventoryPage";
import { ProductDetailPage } from "../../../src/features/sites/catalogue/products/ProductDetailPage";
import { ProductsPage } from "../../../src/features/sites/catalogue/products/ProductsPage";
import { PaymentsPage } from "../../../src/features/sites/checkout/PaymentsPage";
import { ShippingPage } from "../../../src/features/sites/checkout/ShippingPage";
import { SiteDashboard } from "../../../src/features/sites/dashboard/SiteDashboard";
import { ExtensionMarketplace } from "../../../src/features/sites/extensions/ExtensionMarketplace";
import { SiteList } from "../../../src/features/sites/list/SiteList";
import { STATUS_TABS } from "../../../src/features/sites/orders/order-model";
import { OrdersPage } from "../../../src/features/sites/orders/OrdersPage";
import { SiteOverview } from "../../../src/features/sites/overview/SiteOverview";
import { PromotionsPage } from "../../../src/features/sites/promotions/PromotionsPage";
import { SiteSettings } from "../../../src/features/sites/settings/SiteSettings";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { SiteWorkspaceFrame } from "../../../src/features/sites/workspace/SiteWorkspaceFrame";
import { orderFixture, siteFixture } from "../../fakes/site/fixtures";
import { regionFixture } from "../../fakes/site/routes/catalogue";
import { standardShippingMethod } from "../../fakes/site/routes/checkout";
import { extensionFixture } from "../../fakes/site/routes/extensions";
import { deskOrderFixture } from "../../fakes/site/routes/orders";
import type { FakeSiteState } from "../../fakes/site/state";
import { testToken, useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();
vi.setConfig({ testTimeout: 60_000 });
const C = "/api/admin/commerce";
const SITE = "site_1";

interface Screen {
  name: string;
  view: () => ReactElement;
  seed: Partial<FakeSiteState>;
  /** The load that fails under the new token. */
  path: string;
  /** A text of what the screen showed before. */
  shown: string;
  /** How many requests of `path` a new token sends (the order list's tab counts share its path). */
  loadsOfPath?: number;
}

const screens: Screen[] = [
  { name: "站点管理 (site list)", view: () => <SiteList onCreateSite={() => {}} onEnterSite={() => {}} />, seed: {}, path: "/api/admin/stores", shown: "品牌站 2" },
  { name: "多站总览 (dashboard)", view: () => <SiteDashboard onManageSite={() => {}} onCreateSite={() => {}} />, seed: {}, path: "/api/admin/stores", shown: "品牌站 2" },
  { name: "the workspace's site switcher", view: () => <SiteWorkspaceFrame />, seed: {}, path: "/api/admin/stores", shown: "品牌站 2" },
  { name: "概览 (site overview)", view: () => <SiteOverview siteId={SITE} onNavigate={() => {}} />, seed: { orders: [orderFixture(1, SITE)] }, path: `${C}/orders`, shown: "#1001 · buyer1@example.test" },
  { name: "订单 (orders)", view: () => <OrdersPage />, seed: { orders: [deskOrderFixture(1, SITE)] }, path: `${C}/orders`, shown: "ORD-000001", loadsOfPath: 1 + STATUS_TABS.length },
  { name: "商品 (products)", view: () => <ProductsPage />, seed: { products: [{ id: "prod_1", title: "铸铁露营锅", status: "published" }] }, path: `${C}/products`, shown: "铸铁露营锅" },
  {
    name: "商品详情 (a product)",
    view: () => <ProductDetailPage productId="prod_1" onBack={() => {}} />,
    seed: { products: [{ id: "prod_1", title: "铸铁露营锅", status: "published" }] },
    path: `${C}/products/:id`,
    shown: "铸铁露营锅",
  },
  { name: "分类 (categories)", view: () => <CategoriesPage />, seed: { productCategories: [{ id: "pcat_1", name: "露营厨具", handle: "camp-kitchen", parent_category_id: null }] }, path: `${C}/product-categories`, shown: "露营厨具" },
  { name: "系列 (collections)", view: () => <CollectionsPage />, seed: { collections: [{ id: "pcol_1", title: "春季系列", handle: "spring" }] }, path: `${C}/collections`, shown: "春季系列" },
  { name: "库存 (inventory)", view: () => <InventoryPage />, seed: { inventoryItems: [{ id: "iitem_1", sku: "SKU-PAN", title: "露营锅库存", location_levels: [] }] }, path: `${C}/inventory-items`, shown: "SKU-PAN" },
  { name: "促销 (promotions)", view: () => <PromotionsPage />, seed: { promotions: [{ id: "promo_1", code: "SPRING10", type: "standard", status: "active" }] }, path: `${C}/promotions`, shown: "SPRING10" },
  { name: "配送 (shipping)", view: () => <ShippingPage />, seed: { shippingMethods: { [SITE]: [standardShippingMethod(SITE)] } }, path: "/api/admin/stores/:id/shipping-methods", shown: "标准配送" },
  { name: "支付 (payments)", view: () => <PaymentsPage />, seed: { regions: [regionFixture("reg_1", "North America", "usd")] }, path: `${C}/payments/payment-providers`, shown: "系统默认支付" },
  { name: "模板/插件市场 (marketplace)", view: () => <ExtensionMarketplace />, seed: { extensionCatalogue: [extensionFixture(1)] }, path: "/api/admin/extensions", shown: "扩展 1" },
  {
    name: "设置 · 扩展设置 (installed extensions)",
    view: () => <SiteSettings siteId={SITE} onSiteDeleted={() => {}} />,
    seed: { extensionSettings: { [SITE]: [{ id: "ext_seo", displayName: "SEO 助手", status: "active" }] } },
    path: "/api/admin/stores/:id/extensions",
    shown: "SEO 助手",
  },
  { name: "设置 (site settings)", view: () => <SiteSettings siteId={SITE} onSiteDeleted={() => {}} />, seed: {}, path: "/api/admin/stores/:id", shown: "站点设置" },
];

beforeEach(() => {
  useActiveSiteStore.getState().enterSite(SITE, siteFixture(1) as never);
});

describe.each(screens)("$name, when a new token's load fails", ({ view, seed, path, shown, loadsOfPath = 1 }) => {
  it("keeps what it showed, shows the failure beside it, and loads again on request", async () => {
    site.seed({ sites: [siteFixture(1), siteFixture(2)], ...seed });
    renderSites(view());
    await screen.findAllByText(shown);

    site.fail({ method: "GET", path, status: 500, body: { error: "db down" }, times: loadsOfPath });
    act(() => useAuthStore.setState({ token: `${testToken()}-renewed` }));
    const failure = await screen.findByTestId("load-failure");
    expect(within(failure).getByTestId("load-failure-text").textContent).toContain("db down");
    expect(screen.getAllByText(shown).length).toBeGreaterThan(0);

    const asked = site.requests({ method: "GET", path }).length;
    fireEvent.click(within(failure).getByRole("button", { name: "重新加载" }));
    await waitFor(() => expect(site.requests({ method: "GET", path }).length).toBeGreaterThan(asked));
    await waitFor(() => expect(screen.queryByTestId("load-failure")).toBeNull());
    expect(screen.getAllByText(shown).length).toBeGreaterThan(0);
  });
});
