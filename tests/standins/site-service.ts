// The site service stand-in: the fake site service of the web tests with the demo's sites.

import { startFakeSiteService } from "../../web/tests/fakes/site/start";
import type { FakeSiteService } from "../../web/tests/fakes/site/server";
import { demoSiteState } from "./demo-sites";
import { listenPreferring, type RunningStandin, type StandinService } from "./services";

export interface RunningSite extends RunningStandin {
  site: FakeSiteService;
}

export const siteService: StandinService = {
  name: "site",
  async start(context): Promise<RunningSite> {
    const site = await listenPreferring(context.preferredPort, (port) => startFakeSiteService({ port }));
    site.seed(demoSiteState());
    return {
      site,
      url: site.url,
      buildEnv: { VITE_SITE_WEB_URL: site.url, VITE_WORKSHOP_ASSET_URL: `${site.url}/kpf` },
      stop: () => site.stop(),
    };
  },
};
