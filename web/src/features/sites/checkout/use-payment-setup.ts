// The payments page's data: providers and regions, the site's record for its
// region, and provider toggles. Toggles run one after another, each computing
// its list from the regions as the previous toggle's reload left them, so two
// quick clicks never send lists that overwrite each other.

import type { UseQueryResult } from "@tanstack/react-query";
import { useCallback, useRef, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { regionsOf, type CommerceRegion } from "../api/commerce-regions";
import { siteApi } from "../api/site-api";
import { isObject, listOf, siteOf, textOf } from "../api/site-records";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { applySiteReply, useActiveSiteStore } from "../stores/active-site-store";
import { siteRegion, toggledProviders } from "./checkout-model";

export const NO_REGION = "销售区域尚未就绪，请先在概览点击「一键初始化结账配置」";

export interface PaymentSetup {
  providers: string[];
  regions: CommerceRegion[];
}

const PAYMENT_SETUP = ["payments", "setup"] as const;

export function usePaymentSetup(siteId: string) {
  const site = useActiveSiteStore((s) => s.site);
  const cache = useSiteCache();
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  // What the queued toggles read: the regions of the latest answer and the entered record.
  const regionsNow = useRef<CommerceRegion[]>([]);
  const siteNow = useRef(site);
  const queue = useRef<Promise<void>>(Promise.resolve());
  siteNow.current = site;

  const load: UseQueryResult<PaymentSetup> = useSiteQuery({
    key: PAYMENT_SETUP,
    load: async () => {
      const [providerReply, regionReply] = await Promise.all([siteApi.paymentProviders.list(), siteApi.regions.list()]);
      const setup = { providers: listOf(providerReply, "payment_providers").filter(isObject).map((p) => textOf(p.id)), regions: regionsOf(regionReply) };
      regionsNow.current = setup.regions;
      return setup;
    },
  });

  // The site's record, for its region, when the entered record does not carry one yet.
  const knowsRegion = site?.id === siteId && Boolean(site.region_id);
  useSiteQuery({
    key: ["payments", "site-record", siteId],
    enabled: !knowsRegion,
    load: async () => {
      const record = siteOf(await siteApi.stores.get(siteId));
      applySiteReply(siteId, record);
      return record;
    },
  });

  const toggle = useCallback(
    (providerId: string) => {
      if (!siteRegion(regionsNow.current, siteNow.current)) {
        setError(NO_REGION);
        return;
      }
      setBusy((old) => new Set(old).add(providerId));
      const run = async () => {
        setError("");
        const current = siteRegion(regionsNow.current, siteNow.current);
        if (!current) {
          setError(NO_REGION);
          return;
        }
        try {
          await siteApi.regions.updatePaymentProviders(current.id, toggledProviders(current.providerIds, providerId));
        } catch (reason) {
          setError(errorText(reason, "操作失败"));
          return;
        }
        await cache.invalidate(PAYMENT_SETUP);
      };
      queue.current = queue.current.then(run).finally(() =>
        setBusy((old) => {
          const next = new Set(old);
          next.delete(providerId);
          return next;
        }),
      );
    },
    [cache],
  );

  return { load, region: siteRegion(load.data?.regions ?? [], site), error, busy, toggle };
}
