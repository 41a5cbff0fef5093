// The route files of the fake site service, one per storefront feature. To add
// a feature: write routes/<feature>.ts exporting a SiteFeature and list it here.

import type { SiteFeature } from "./server";
import { catalogueFeature } from "./routes/catalogue";
import { checkoutFeature } from "./routes/checkout";
import { extensionsFeature } from "./routes/extensions";
import { importFeature } from "./routes/import";
import { inventoryFeature } from "./routes/inventory";
import { ordersFeature } from "./routes/orders";
import { pagesFeature } from "./routes/pages";
import { promotionsFeature } from "./routes/promotions";
import { paymentsFeature } from "./routes/payments";
import { returnsFeature } from "./routes/returns";
import { siteSettingsFeature } from "./routes/site-settings";
import { sitesFeature } from "./routes/sites";
import { uploadsFeature } from "./routes/uploads";
import { workshopFeature } from "./routes/workshop";

export const siteFeatures: SiteFeature[] = [
  sitesFeature,
  ordersFeature,
  pagesFeature,
  extensionsFeature,
  uploadsFeature,
  workshopFeature,
  catalogueFeature,
  paymentsFeature,
  returnsFeature,
  inventoryFeature,
  promotionsFeature,
  importFeature,
  checkoutFeature,
  siteSettingsFeature,
];
