// Every storefront list the same way: a spinner while its reply is awaited, the failure with
// a way to load again when it failed, and its empty line only when a reply said it is empty.

import { fireEvent, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { CategoriesPage } from "../../../src/features/sites/catalogue/categories/CategoriesPage";
import { CollectionsPage } from "../../../src/features/sites/catalogue/collections/CollectionsPage";
import { InventoryPage } from "../../../src/features/sites/catalogue/inventory/InventoryPage";
import { ProductsPage } from "../../../src/features/sites/catalogue/products/ProductsPage";
import { ShippingPage } from "../../../src/features/sites/checkout/ShippingPage";
import { PromotionsPage } from "../../../src/features/sites/promotions/PromotionsPage";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../fakes/site/fixtures";
import { useFakeSite } from "../support/fake-site";
import { renderInCache } from "../support/request-cache";

const site = useFakeSite();
vi.setConfig({ testTimeout: 60_000 });
const C = "/api/admin/commerce";

interface ListCase {
  name: string;
  view: () => ReactElement;
  /** The load whose reply is held or fails. */
  path: string;
  /** The line shown for an empty reply. */
  empty: string | RegExp;
}

const lists: ListCase[] = [
  { name: "products", view: () => <ProductsPage />, path: `${C}/products`, empty: "暂无商品" },
  { name: "categories", view: () => <CategoriesPage />, path: `${C}/product-categories`, empty: /暂无类目/ },
  { name: "collections", view: () => <CollectionsPage />, path: `${C}/collections`, empty: "暂无系列" },
  { name: "inventory", view: () => <InventoryPage />, path: `${C}/inventory-items`, empty: "暂无库存项" },
  { name: "promotions", view: () => <PromotionsPage />, path: `${C}/promotions`, empty: "暂无促销" },
  { name: "shipping methods", view: () => <ShippingPage />, path: "/api/admin/stores/:id/shipping-methods", empty: "尚未配置配送方式" },
];

beforeEach(() => {
  site.seed({ sites: [siteFixture(1)] });
  useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
});

describe.each(lists)("the $name list", ({ view, path, empty }) => {
  it("shows a failed load as the service's failure, loads again on request, and then shows the empty line", async () => {
    site.fail({ method: "GET", path, status: 503, body: { message: "服务维护中" }, times: 1 });
    renderInCache(view());
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("服务维护中");
    expect(screen.queryByText(empty)).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText(empty);
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it("shows a spinner, not the empty line, while the reply is awaited", async () => {
    const held = site.hold({ method: "GET", path });
    renderInCache(view());
    await held.reached;
    expect(screen.getByTestId("loading")).toBeTruthy();
    expect(screen.queryByText(empty)).toBeNull();
    held.release();
    await screen.findByText(empty);
    expect(screen.queryByTestId("loading")).toBeNull();
  });
});
