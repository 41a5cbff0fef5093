// The route files of the fake site service, one per storefront feature. To add
// a feature: write routes/<feature>.ts exporting a SiteFeature and list it here.

import type { SiteFeature } from "./server";
import { ordersFeature } from "./routes/orders";
import { sitesFeature } from "./routes/sites";

export const siteFeatures: SiteFeature[] = [sitesFeature, ordersFeature];
