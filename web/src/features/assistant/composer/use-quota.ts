// The quota state: "quota.me" at once and every 60 seconds while the client is
// open (counting again for each new client object); a failure keeps the last state.

import { useEffect, useState } from "react";
import { gatewayCall } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { QUOTA_POLL_MS, quotaOf, type QuotaState } from "./quota";

export function useQuota(client: GatewayClient): QuotaState | null {
  const [quota, setQuota] = useState<QuotaState | null>(null);
  useEffect(() => {
    if (client.status !== "open") return;
    let live = true;
    const load = () =>
      gatewayCall(client, "quota.me", {}).then(
        (reply) => live && setQuota(quotaOf(reply)),
        () => undefined,
      );
    void load();
    const timer = setInterval(load, QUOTA_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [client]);
  return quota;
}
