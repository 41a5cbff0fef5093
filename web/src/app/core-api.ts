// The application's one core API client and the sources of its credentials.

import { CORE_BASE_URL } from "../config/build-settings";
import { getAccessToken } from "../features/auth/session/tokens";
import { createCoreApiClient } from "../lib/api/core-api-client";
import { getSelectedOrgId } from "./shell-auth";

export const coreApi = createCoreApiClient({
  baseUrl: CORE_BASE_URL,
  tokenProvider: getAccessToken,
  orgIdProvider: getSelectedOrgId,
});
