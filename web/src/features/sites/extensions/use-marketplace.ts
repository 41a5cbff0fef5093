// Loading the extension catalogue for the entered site and running its actions.

import type { UseQueryResult } from "@tanstack/react-query";
import { useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { siteApi } from "../api/site-api";
import { isObject, listOf } from "../api/site-records";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { installState, nextAction, type ExtensionCatalogueEntry } from "./marketplace-model";

function entriesOf(reply: unknown): ExtensionCatalogueEntry[] {
  return listOf(reply, "extensions")
    .filter(isObject)
    .map((entry) => ({ ...entry, id: String(entry.id ?? "") }));
}

export const NO_SITE_ERROR = "请先选择站点";

const CATALOGUE = ["extensions", "catalogue"] as const;

export function useMarketplace(siteId: string | null) {
  const load: UseQueryResult<ExtensionCatalogueEntry[]> = useSiteQuery({ key: CATALOGUE, load: async () => entriesOf(await siteApi.extensions.list()) });
  const cache = useSiteCache();
  const [error, setError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);

  const run = async (entry: ExtensionCatalogueEntry, request: (id: string) => Promise<unknown>) => {
    if (!siteId) {
      setError(NO_SITE_ERROR);
      return;
    }
    const id = String(entry.id);
    setBusyId(id);
    setError(null);
    try {
      await request(id);
      await cache.invalidate(CATALOGUE);
    } catch (failure) {
      setError(errorText(failure, "操作失败"));
    } finally {
      // One busy mark for the view: a later action may have taken it over meanwhile.
      setBusyId((current) => (current === id ? null : current));
    }
  };

  const runPrimary = (entry: ExtensionCatalogueEntry) => run(entry, (id) => siteApi.extensions.install(id, { action: nextAction(installState(entry)) }));
  const uninstall = (entry: ExtensionCatalogueEntry) => run(entry, (id) => siteApi.extensions.uninstall(id));

  return { load, error, busyId, runPrimary, uninstall };
}
