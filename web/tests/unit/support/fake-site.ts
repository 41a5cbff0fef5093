// The fake site service for the unit tests of one file: started once, reset
// before each test, with the client pointed at it and a signed-in token.

import { afterAll, beforeAll, beforeEach, vi } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { siteFeatures } from "../../fakes/site/features";
import { FakeSiteService } from "../../fakes/site/server";

export const TEST_TOKEN = "site-test-token";

export function useFakeSite(): FakeSiteService {
  const service = new FakeSiteService(siteFeatures);
  beforeAll(async () => {
    await service.start();
    vi.stubEnv("VITE_SITE_WEB_URL", service.url);
  });
  afterAll(async () => {
    vi.unstubAllEnvs();
    await service.stop();
  });
  beforeEach(() => {
    service.reset();
    useActiveSiteStore.getState().reset();
    useAuthStore.setState({ token: TEST_TOKEN, enterpriseId: "ent-1" });
  });
  return service;
}
