// The enterprise market the assistant's stores browse (skills, digital employees,
// connectors, scheduled-job templates), mounted on the fake core, which plays the whole
// platform: the routes and catalogue images of the page tests' fake platform, answered from
// the given catalogue. Market requests need a token the fake core issued; images do not.

import type { FakeCore } from "../../../web/tests/fakes/core/server";
import type { FakeCatalogue } from "../../../web/tests/fakes/platform/catalogue";
import { FakePlatform } from "../../../web/tests/fakes/platform/server";

const API = "/api/v1";
const MARKET = `${API}/market/openclaw/`;

export function installMarketRoutes(core: FakeCore, catalogue: FakeCatalogue): void {
  const market = new FakePlatform();
  market.catalogue = catalogue;
  core.addRoutes(({ req, res, url, user, body }) => {
    const path = url.pathname;
    if (req.method === "GET" && path.startsWith("/files/")) {
      market.image(res, path);
      return true;
    }
    if (!path.startsWith(MARKET)) return false;
    if (!user) return core.json(res, 401, { message: "not signed in" });
    const method = req.method ?? "GET";
    const reply = market.route(method, path.slice(API.length), url.searchParams, body);
    return reply === null ? core.json(res, 404, { message: `no route ${method} ${path}` }) : core.json(res, 200, reply);
  });
}
