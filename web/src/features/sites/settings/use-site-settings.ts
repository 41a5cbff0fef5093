// The site settings page's record, fields and actions. Replies that arrive after
// the page was left are dropped, and a site record reaches ActiveSiteStore only
// while its site is still the entered one.

import { useCallback, useEffect, useRef, useState } from "react";
import { siteApi } from "../api/site-api";
import { isObject, listOf, siteOf, type JsonObject, type SiteRecord } from "../api/site-records";
import { regionsOf, type CommerceRegion } from "../api/commerce-regions";
import { applySiteReply } from "../stores/active-site-store";
import { errorText } from "../../../lib/errors/error-text";
import type { RegionValue } from "../wizard/RegionPicker";
import {
  TAX_RANGE_ERROR,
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
}

export function useSiteSettings(token: string | null, siteId: string) {
  const [record, setRecord] = useState<SiteRecord | null>(null);
  const [loading, setLoading] = useState(true);
  const [message, setMessage] = useState("");
  // The record's load failure (shown with a way to load again), and the count of such retries.
  const [loadFailure, setLoadFailure] = useState<unknown>(null);
  const [loads, setLoads] = useState(0);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [domain, setDomain] = useState("");
  const [regions, setRegions] = useState<CommerceRegion[] | null>(null);
  const [region, setRegion] = useState<RegionValue>({ country_code: "us", currency_code: "usd" });
  const [taxText, setTaxText] = useState("");
  const [rateKnown, setRateKnown] = useState(false);
  const [dns, setDns] = useState<DnsInstructions | null>(null);
  const [verifyReason, setVerifyReason] = useState("");
  const [saved, setSaved] = useState({ general: false, region: false, tax: false });
  const [busy, setBusy] = useState<Record<SettingsAction, boolean>>({ general: false, region: false, tax: false, bind: false, verify: false, delete: false });
  const [extensions, setExtensions] = useState<ExtensionList>({ loading: true, entries: [], error: "" });
  const live = useRef(true);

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
      setRecord(site);
      applySiteReply(siteId, site);
    },
    [siteId],
  );

  useEffect(() => {
    if (token === null) return;
    let current = true;
    const alive = () => current && live.current;
    setLoading(true);
    setMessage("");
    setLoadFailure(null);
    siteApi.stores
      .get(siteId)
      .then(
        (reply) => {
          if (!alive()) return;
          const site = siteOf(reply);
          setRecord(site);
          applySiteReply(siteId, site);
          setName(site?.name ?? "");
          setDescription(typeof site?.description === "string" ? site.description : "");
          setDomain(typeof site?.domain === "string" ? site.domain : "");
        },
        (reason) => alive() && setLoadFailure(reason ?? new Error("加载失败")),
      )
      .finally(() => alive() && setLoading(false));
    siteApi.regions.list().then(
      (reply) => alive() && setRegions(regionsOf(reply)),
      () => alive() && setRegions([]),
    );
    siteApi.stores.getTax(siteId).then(
      (reply) => {
        const rate = taxRateOfReply(reply);
        if (!alive() || rate === null) return;
        setTaxText(String(rate));
        setRateKnown(true);
      },
      () => undefined,
    );
    setExtensions({ loading: true, entries: [], error: "" });
    siteApi.extensionSettings.list(siteId).then(
      (reply) => alive() && setExtensions({ loading: false, entries: listOf(reply, "extensions").filter(isObject), error: "" }),
      (reason) => alive() && setExtensions({ loading: false, entries: [], error: errorText(reason, "扩展设置加载失败") }),
    );
    return () => {
      current = false;
    };
  }, [token, siteId, loads]);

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
      const list = regionsOf(await siteApi.regions.list());
      if (live.current) setRegions(list);
    });

  const saveTax = async () => {
    const rate = taxRateOf(taxText);
    if (rate === null) {
      setMessage(TAX_RANGE_ERROR);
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
    if (live.current) {
      setExtensions((list) => ({ ...list, entries: list.entries.map((e) => (e.id === extensionId ? { ...e, values } : e)) }));
    }
    return values;
  };

  return {
    record,
    loading,
    loadFailure,
    reload: () => setLoads((n) => n + 1),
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
    extensions,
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
