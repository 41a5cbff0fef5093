// One market client per token, enterprise and core base of the host context.

import { useMemo } from "react";
import { useOpenclawHostContext } from "../host/host-context";
import { createMarketClient, type MarketClient } from "./market-client";

export function useMarketClient(): MarketClient {
  const { authTokens, coreBaseUrl } = useOpenclawHostContext();
  const accessToken = authTokens?.accessToken ?? null;
  const orgId = authTokens?.orgId ?? null;
  return useMemo(() => createMarketClient({ coreBaseUrl, accessToken, orgId }), [coreBaseUrl, accessToken, orgId]);
}
