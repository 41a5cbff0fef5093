// The payments page's data: providers and regions, the site's record for its
// region, and provider toggles. Toggles run one after another, each computing
// its list from the regions as the previous toggle's reload left them, so two
// quick clicks never send lists that overwrite each other.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { isObject, listOf, siteOf, textOf } from "../api/site-records";
import { applySiteReply, useActiveSiteStore } from "../stores/active-site-store";
import { errorText } from "../../../lib/errors/error-text";
import { regionsOf, type CommerceRegion } from "../api/commerce-regions";
import { siteRegion, toggledProviders } from "./checkout-model";

export const NO_REGION = "销售区域尚未就绪，请先在概览点击「一键初始化结账配置」";

export function usePaymentSetup(token: string | null, siteId: string | null) {
  const site = useActiveSiteStore((s) => s.site);
  const [providers, setProviders] = useState<string[]>([]);
  const [regions, setRegions] = useState<CommerceRegion[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const regionsNow = useRef<CommerceRegion[]>([]);
  const siteNow = useRef(site);
  const queue = useRef<Promise<void>>(Promise.resolve());
  siteNow.current = site;

  const load = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      const [providerReply, regionReply] = await Promise.all([siteApi.paymentProviders.list(), siteApi.regions.list()]);
      setProviders(listOf(providerReply, "payment_providers").filter(isObject).map((p) => textOf(p.id)));
      regionsNow.current = regionsOf(regionReply);
      setRegions(regionsNow.current);
    } catch (reason) {
      setError(errorText(reason, "加载失败"));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (token !== null && siteId !== null) void load();
  }, [token, siteId, load]);

  const recordId = site?.id ?? null;
  const regionId = site?.region_id ?? null;
  useEffect(() => {
    if (token === null || siteId === null) return;
    if (recordId === siteId && regionId) return;
    siteApi.stores.get(siteId).then(
      (reply) => void applySiteReply(siteId, siteOf(reply)),
      () => undefined,
    );
  }, [token, siteId, recordId, regionId]);

  const toggle = useCallback(
    (providerId: string) => {
      const region = siteRegion(regionsNow.current, siteNow.current);
      if (!region) {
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
          await load();
        } catch (reason) {
          setError(errorText(reason, "操作失败"));
        }
      };
      queue.current = queue.current.then(run).finally(() =>
        setBusy((old) => {
          const next = new Set(old);
          next.delete(providerId);
          return next;
        }),
      );
    },
    [load],
  );

  return { providers, region: siteRegion(regions, site), loading, error, busy, toggle };
}
