// Where a site's storefront lives: its address (siteUrl) and the host shown beside it (siteHost).

import { STOREFRONT_DOMAIN } from "../../../config/build-settings";
import type { SiteRecord } from "../api/site-records";

type AddressFields = Pick<SiteRecord, "domain" | "primary_url" | "system_hostname" | "slug">;

const filled = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/** The platform's host of a site: its system host name, else "<slug>.<storefront domain>"; empty without either. */
export function platformHost(site: Pick<SiteRecord, "system_hostname" | "slug">, domain = STOREFRONT_DOMAIN): string {
  const system = filled(site.system_hostname);
  if (system) return system;
  const slug = filled(site.slug);
  return slug ? `${slug}.${domain}` : "";
}

/**
 * The storefront address: the custom domain (as given when it starts with
 * "http://" or "https://", else with "https://"), else the reported primary URL,
 * else the platform host (http and port 3100 for a ".localhost" host). Empty when
 * the record has none of them.
 */
export function siteUrl(site: AddressFields, domain = STOREFRONT_DOMAIN): string {
  const custom = filled(site.domain);
  if (custom) return /^https?:\/\//i.test(custom) ? custom : `https://${custom}`;
  const primary = filled(site.primary_url);
  if (primary) return primary;
  const host = platformHost(site, domain);
  if (!host) return "";
  return host.toLowerCase().endsWith(".localhost") ? `http://${host}:3100` : `https://${host}`;
}

/** The host shown beside a site: custom domain, else system host name, else "<slug>.<storefront domain>". */
export function siteHost(site: AddressFields, domain = STOREFRONT_DOMAIN): string {
  return filled(site.domain) || platformHost(site, domain);
}
