// The site settings page's record, fields and actions. The record, the regions, the tax
// rate and the extensions' settings load through the request cache; the form is built
// from the first answer for the record (and the tax field from the first rate), so a
// later answer never overwrites what the user typed. A site record reaches
// ActiveSiteStore only while its site is still the entered one.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { isObject, listOf, siteOf, type JsonObject, type SiteRecord } from "../api/site-records";
import { regionsOf } from "../api/commerce-regions";
import { awaitingFirstAnswer, useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { applySiteReply } from "../stores/active-site-store";
import { errorText } from "../../../lib/errors/error-text";
import type { RegionValue } from "../wizard/RegionPicker";
import {
  taxRefusal,
  dnsOf,
  regionChoiceOf,
  taxRateOf,
  taxRateOfReply,
  verifyReasonText,
  type DnsInstructions,
} from "./settings-model";

export type SettingsAction = "general" | "region" | "tax" | "bind" | "verify" | "delete";

export interface ExtensionList {
  loading: boolean;
  entries: JsonObject[];
  /** The load's failure text; empty when it loaded. */
  error: string;
  /** Loads the list again after a failure. */
  retry: () => void;
  retrying: boolean;
}

const settingsKey = (siteId: string, what: string) => ["settings", siteId, what];

export function useSiteSettings(siteId: string) {
  const cache = useSiteCache();
  const recordKey = settingsKey(siteId, "record");
  const extensionsKey = settingsKey(siteId, "extensions");
  const regionsKey = settingsKey(siteId, "regions");
  const recordLoad = useSiteQuery<SiteRecord | null>({
    key: recordKey,
    load: async () => {
      const site = siteOf(await siteApi.stores.get(siteId));
      applySiteReply(siteId, site);
      return site;
    },
  });
  const regionsLoad = useSiteQuery({ key: regionsKey, load: async () => regionsOf(await siteApi.regions.list()) });
  const taxLoad = useSiteQuery({ key: settingsKey(siteId, "tax"), load: async () => taxRateOfReply(await siteApi.stores.getTax(siteId)) });
  const extensionsLoad = useSiteQuery({
    key: extensionsKey,
    load: async () => listOf(await siteApi.extensionSettings.list(siteId), "extensions").filter(isObject),
  });
  const record = recordLoad.data ?? null;
  const regions = regionsLoad.data ?? null;

  const [message, setMessage] = useState("");
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [domain, setDomain] = useState("");
  const [region, setRegion] = useState<RegionValue>({ country_code: "us", currency_code: "usd" });
  const [taxText, setTaxText] = useState("");
  const [rateKnown, setRateKnown] = useState(false);
  const [dns, setDns] = useState<DnsInstructions | null>(null);
  const [verifyReason, setVerifyReason] = useState("");
  const [saved, setSaved] = useState({ general: false, region: false, tax: false });
  const [busy, setBusy] = useState<Record<SettingsAction, boolean>>({ general: false, region: false, tax: false, bind: false, verify: false, delete: false });
  const live = useRef(true);

  // The form fields come from the first answer for this site's record, the tax field from the first rate.
  const [builtFor, setBuiltFor] = useState<string | null>(null);
  if (recordLoad.data !== undefined && !recordLoad.isPlaceholderData && builtFor !== siteId) {
    const site = recordLoad.data;
    setBuiltFor(siteId);
    setName(site?.name ?? "");
    setDescription(typeof site?.description === "string" ? site.description : "");
    setDomain(typeof site?.domain === "string" ? site.domain : "");
  }
  const rate = taxLoad.data ?? null;
  const [rateShownFor, setRateShownFor] = useState<string | null>(null);
  if (rate !== null && !taxLoad.isPlaceholderData && rateShownFor !== siteId) {
    setRateShownFor(siteId);
    setTaxText(String(rate));
    setRateKnown(true);
  }

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const keepRecord = useCallback(
    (reply: unknown) => {
      const site = siteOf(reply);
      if (!site) return;
      cache.update<SiteRecord | null>(recordKey, () => site);
      applySiteReply(siteId, site);
    },
    // The record's key is made of the site id.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [cache, siteId],
  );

  // The region tab follows the site's region whenever the record or the list changes.
  const regionId = record?.region_id ?? null;
  useEffect(() => {
    if (!regions || !regionId) return;
    const choice = regionChoiceOf(regions, regionId);
    if (choice) setRegion(choice);
  }, [regions, regionId]);

  /** Runs one action: clears the message line, shows its busy flag, writes its failure there. */
  const act = useCallback(async (action: SettingsAction, fallback: string, work: () => Promise<void>): Promise<boolean> => {
    setMessage("");
    setBusy((b) => ({ ...b, [action]: true }));
    try {
      await work();
      return true;
    } catch (reason) {
      if (live.current) setMessage(errorText(reason, fallback));
      return false;
    } finally {
      if (live.current) setBusy((b) => ({ ...b, [action]: false }));
    }
  }, []);

  const saveGeneral = () =>
    act("general", "保存失败", async () => {
      setSaved((s) => ({ ...s, general: false }));
      const trimmed = description.trim();
      const sent = { name: name.trim(), description: trimmed === "" ? null : trimmed };
      const reply = await siteApi.stores.update(siteId, sent);
      if (!live.current) return;
      // The new name shows at once everywhere (frame, switcher, breadcrumb), also when the reply carries no site.
      keepRecord(siteOf(reply) ? reply : record && { site: { ...record, ...sent } });
      setSaved((s) => ({ ...s, general: true }));
    });

  const saveRegion = () =>
    act("region", "销售区域保存失败", async () => {
      setSaved((s) => ({ ...s, region: false }));
      const reply = await siteApi.stores.updateRegion(siteId, { ...region });
      if (!live.current) return;
      keepRecord(reply);
      setSaved((s) => ({ ...s, region: true }));
      await cache.invalidate(regionsKey);
    });

  const saveTax = async () => {
    const rate = taxRateOf(taxText);
    if (rate === null) {
      setMessage(taxRefusal(taxText));
      return;
    }
    await act("tax", "税率保存失败", async () => {
      setSaved((s) => ({ ...s, tax: false }));
      await siteApi.stores.updateTax(siteId, { country_code: region.country_code, rate });
      if (!live.current) return;
      setRateKnown(true);
      setSaved((s) => ({ ...s, tax: true }));
    });
  };

  const bindDomain = () =>
    act("bind", "域名绑定失败", async () => {
      setVerifyReason("");
      const reply = await siteApi.stores.bindDomain(siteId, domain);
      if (!live.current) return;
      keepRecord(reply);
      setDns(dnsOf(reply));
    });

  const verifyDomain = () =>
    act("verify", "域名验证失败", async () => {
      setVerifyReason("");
      const reply = await siteApi.stores.verifyDomain(siteId);
      if (!live.current) return;
      keepRecord(reply);
      if (reply.verified !== true) setVerifyReason(verifyReasonText(reply.reason));
    });

  const deleteSite = () =>
    act("delete", "删除失败", async () => {
      await siteApi.stores.delete(siteId);
    });

  const saveExtension = async (extensionId: string, body: JsonObject): Promise<JsonObject> => {
    const reply = await siteApi.extensionSettings.save(siteId, extensionId, body);
    const values = isObject(reply.values) ? reply.values : body;
    cache.update<JsonObject[]>(extensionsKey, (entries) => entries?.map((e) => (e.id === extensionId ? { ...e, values } : e)));
    return values;
  };

  return {
    record,
    /** The record's load: the page shows nothing else until it answered. */
    recordLoad,
    message,
    setMessage,
    fields: { name, setName, description, setDescription, domain, setDomain, taxText, rateKnown, region, dns, verifyReason },
    setTaxText: (text: string) => {
      setTaxText(text);
      setSaved((s) => ({ ...s, tax: false }));
    },
    setRegion: (value: RegionValue) => {
      setRegion(value);
      setSaved((s) => ({ ...s, region: false }));
    },
    saved,
    busy,
    extensions: {
      loading: awaitingFirstAnswer(extensionsLoad),
      entries: extensionsLoad.data ?? [],
      error: extensionsLoad.isError ? errorText(extensionsLoad.error, "扩展设置加载失败") : "",
      retry: () => void extensionsLoad.refetch(),
      retrying: extensionsLoad.isFetching,
    } satisfies ExtensionList,
    saveGeneral,
    saveRegion,
    saveTax,
    bindDomain,
    verifyDomain,
    deleteSite,
    saveExtension,
  };
}

export type SiteSettingsModel = ReturnType<typeof useSiteSettings>;
