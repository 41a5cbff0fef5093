// The creation wizard's rules: when "下一步" may go on, the creation body, and
// the created site as the reply describes it.

import { STOREFRONT_DOMAIN } from "../../../config/build-settings";
import type { StoreCreateBody } from "../api/site-api";
import { isObject, toSiteRecord, type SiteRecord } from "../api/site-records";
import type { WizardStep } from "../stores/site-wizard-store";
import { platformHost } from "../utils/site-address";
import { themeForTemplate, type SiteTemplate } from "./site-template";

export const INCOMPLETE = "请完成模板选择与站点配置";
export const CREATE_FAILED = "发布失败";

export interface WizardInput {
  selectedTemplate: SiteTemplate | null;
  siteName: string;
  description: string;
  regionCountryCode: string;
  regionCurrencyCode: string;
}

/** Whether "下一步" is enabled on a step. */
export function canGoNext(step: WizardStep, input: Pick<WizardInput, "selectedTemplate" | "siteName">): boolean {
  if (step === "选择模板") return input.selectedTemplate !== null;
  if (step === "站点配置") return input.siteName.trim() !== "";
  return step === "销售区域";
}

/** The creation body, keys in the service's order; null when the template or the name is missing. */
export function createBody(input: WizardInput): StoreCreateBody | null {
  const template = input.selectedTemplate;
  if (!template || input.siteName === "") return null;
  return {
    name: input.siteName,
    theme: themeForTemplate(template),
    templateId: template.id,
    ...(input.description !== "" ? { description: input.description } : {}),
    country_code: input.regionCountryCode,
    currency_code: input.regionCurrencyCode,
  };
}

/** The created site: the reply's `site` with the reply's own `primary_url` and `system_hostname` laid over it. */
export function createdSiteOf(reply: unknown): SiteRecord | null {
  if (!isObject(reply)) return null;
  const site = toSiteRecord(reply.site);
  if (!site) return null;
  for (const key of ["primary_url", "system_hostname"] as const) {
    const value = reply[key];
    if (value !== undefined && value !== null) site[key] = value as string;
  }
  return site;
}

/** The "访问域名" line of the checklist. */
export function accessHostText(created: SiteRecord | null, domain = STOREFRONT_DOMAIN): string {
  if (!created) return "创建后由系统分配";
  return platformHost(created, domain) || "系统自动分配";
}

/** The "销售区域" line of the checklist. */
export function regionText(skipped: boolean, country: string, currency: string): string {
  return skipped ? "美国 · USD（默认，已跳过）" : `${country.toUpperCase()} · ${currency.toUpperCase()}`;
}
