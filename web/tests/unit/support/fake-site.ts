// The fake site service for the unit tests of one file: started once, reset
// before each test, with the client pointed at it and a signed-in token of that test.

import { afterAll, beforeAll, beforeEach, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { siteFeatures } from "../../fakes/site/features";
import { FakeSiteService } from "../../fakes/site/server";

// A test's token, also renewed within the test ("site-test-token-7-renewed").
const TOKEN = /^Bearer site-test-token-(\d+)(?:-[a-z0-9-]+)?$/;
let testNumber = 0;

/** The signed-in token of the running test: each test has its own, so that the fake knows a late request of an earlier one. */
export const testToken = () => `site-test-token-${testNumber}`;

export function useFakeSite(): FakeSiteService {
  const service = new FakeSiteService(siteFeatures);
  beforeAll(async () => {
    service.refuseWhen((headers) => {
      const token = TOKEN.exec(headers.authorization ?? "");
      return token !== null && Number(token[1]) !== testNumber;
    });
    await service.start();
    vi.stubEnv("VITE_SITE_WEB_URL", service.url);
  });
  afterAll(async () => {
    vi.unstubAllEnvs();
    await service.stop();
  });
  beforeEach(() => {
    testNumber += 1;
    service.reset();
    useActiveSiteStore.getState().reset();
    useAuthStore.setState({ token: testToken(), enterpriseId: "ent-1" });
  });
  return service;
}
