// The page each workspace section shows. A storefront feature plugs its page in
// here with one line, a lazy import so the first window does not wait for it:
//
//   orders: lazy(() => import("../orders/OrdersPage").then((m) => ({ default: m.OrdersPage }))),
//
// Sections without a page show SectionPlaceholder. Pages of other features (the
// assistant under "copilot") are handed in by the application: SiteManagerPage's
// `sectionPages` property.

import { lazy, type ComponentType } from "react";
import { SiteOverview } from "../overview/SiteOverview";
import type { WorkspaceKey } from "../stores/active-site-store";

export interface SectionPageProps {
  siteId: string;
  /** Shows another section of the workspace. */
  onNavigate: (key: string) => void;
  /** The site is gone: back to the site list. */
  onSiteDeleted: () => void;
}

export type SectionPage = ComponentType<SectionPageProps>;
export type SectionPages = Partial<Record<WorkspaceKey, SectionPage>>;

export const sectionPages: SectionPages = {
  overview: SiteOverview,
  editor: lazy(() => import("../content/editor/PageEditor").then((m) => ({ default: m.PageEditor }))),
  orders: lazy(() => import("../orders/OrdersPage").then((m) => ({ default: m.OrdersPage }))),
  shipping: lazy(() => import("../checkout/ShippingPage").then((m) => ({ default: m.ShippingPage }))),
  payments: lazy(() => import("../checkout/PaymentsPage").then((m) => ({ default: m.PaymentsPage }))),
  settings: lazy(() => import("../settings/SiteSettings").then((m) => ({ default: m.SiteSettings }))),
  marketplace: lazy(() => import("../extensions/ExtensionMarketplace").then((m) => ({ default: m.ExtensionMarketplace }))),
  products: lazy(() => import("../catalogue/products/ProductsPage").then((m) => ({ default: m.ProductsPage }))),
  categories: lazy(() => import("../catalogue/categories/CategoriesPage").then((m) => ({ default: m.CategoriesPage }))),
  collections: lazy(() => import("../catalogue/collections/CollectionsPage").then((m) => ({ default: m.CollectionsPage }))),
  inventory: lazy(() => import("../catalogue/inventory/InventoryPage").then((m) => ({ default: m.InventoryPage }))),
  promotions: lazy(() => import("../promotions/PromotionsPage").then((m) => ({ default: m.PromotionsPage }))),
  import: lazy(() => import("../import/ProductImport").then((m) => ({ default: m.ProductImport }))),
};
