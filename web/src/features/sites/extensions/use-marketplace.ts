// Loading the extension catalogue for the entered site and running its actions.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { isObject, listOf } from "../api/site-records";
import { errorText } from "../../../lib/errors/error-text";
import { installState, nextAction, type ExtensionCatalogueEntry } from "./marketplace-model";

function entriesOf(reply: unknown): ExtensionCatalogueEntry[] {
  return listOf(reply, "extensions")
    .filter(isObject).map((entry) => ({ ...entry, id: String(entry.id ?? "") }));
}

export const NO_SITE_ERROR = "请先选择站点";

export function useMarketplace(token: string | null, siteId: string | null) {
  const [entries, setEntries] = useState<ExtensionCatalogueEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    setError(null);
    try {
      const reply = await siteApi.extensions.list();
      if (mounted.current) setEntries(entriesOf(reply));
    } catch (failure) {
      if (mounted.current) setError(errorText(failure, "加载失败"));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    void load();
  }, [load, siteId]);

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
      await load();
    } catch (failure) {
      if (mounted.current) setError(errorText(failure, "操作失败"));
    } finally {
      // One busy mark for the view: a later action may have taken it over meanwhile.
      if (mounted.current) setBusyId((current) => (current === id ? null : current));
    }
  };

  const runPrimary = (entry: ExtensionCatalogueEntry) =>
    run(entry, (id) => siteApi.extensions.install(id, { action: nextAction(installState(entry)) }));
  const uninstall = (entry: ExtensionCatalogueEntry) => run(entry, (id) => siteApi.extensions.uninstall(id));

  return { entries, loading, error, busyId, runPrimary, uninstall };
}
