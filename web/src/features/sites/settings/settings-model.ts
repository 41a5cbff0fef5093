// Rules of the site settings: the custom domain's form and statuses, the
// verification reasons, the tax rate and the region tab's country and currency.

import type { CommerceRegion } from "../api/commerce-regions";
import { decimalsRefusal, quantityTaken, type QuantityRule } from "../utils/quantity-rule";
import { isObject, listOf, textOf } from "../api/site-records";
import { decimalNumber } from "../utils/decimal-text";

const LABEL = "[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?";
const DOMAIN = new RegExp(`^(?:${LABEL}\\.)+[A-Za-z]{2,}$`);

/** A host name of two or more labels whose last label is two or more letters; nothing else. */
export function isValidDomain(text: string): boolean {
  return DOMAIN.test(text);
}

export type DomainStatus = "unbound" | "pending_dns" | "verified" | "failed";

const DOMAIN_STATUSES: Record<DomainStatus, { label: string; color: "default" | "warning" | "success" | "danger" }> = {
  unbound: { label: "未绑定", color: "default" },
  pending_dns: { label: "待验证 DNS", color: "warning" },
  verified: { label: "已验证", color: "success" },
  failed: { label: "验证失败", color: "danger" },
};

/** A missing or unknown status counts as unbound. */
export function domainStatusOf(value: unknown): DomainStatus {
  return typeof value === "string" && Object.hasOwn(DOMAIN_STATUSES, value) ? (value as DomainStatus) : "unbound";
}

export function domainStatusLook(status: DomainStatus) {
  return DOMAIN_STATUSES[status];
}

const VERIFY_REASONS: Record<string, string> = {
  token_mismatch: "未找到匹配的 TXT 记录，请确认已按指引配置且 DNS 已生效",
  dns_error: "DNS 查询失败，记录可能尚未传播，请稍后重试",
  no_token: "缺少验证令牌，请重新绑定域名以生成",
};

/** The text of a failed verification's reason; "验证未通过" without one. */
export function verifyReasonText(reason: unknown): string {
  const text = textOf(reason);
  if (text === "") return "验证未通过";
  return Object.hasOwn(VERIFY_REASONS, text) ? VERIFY_REASONS[text] : text;
}

export interface DnsRecord {
  type: string;
  host: string;
  value: string;
  note: string;
}

export interface DnsInstructions {
  summary: string;
  records: DnsRecord[];
}

export function dnsOf(reply: unknown): DnsInstructions | null {
  const dns = isObject(reply) ? reply.dns : undefined;
  if (!isObject(dns)) return null;
  return {
    summary: textOf(dns.summary),
    records: listOf(dns, "records")
      .filter(isObject)
      .map((r) => ({ type: textOf(r.type), host: textOf(r.host), value: textOf(r.value), note: textOf(r.note) })),
  };
}

export const TAX_RANGE_ERROR = "请输入 0–100 之间的税率";

/**
 * What the tax field takes: a percentage from 0 to 100, compared as typed (100.0000000000000001
 * is above 100), with at most four decimals, which the number sent keeps exactly.
 */
export const TAX_RATE_RULE: QuantityRule = { kind: "decimal", min: 0, max: 100, decimals: 4 };

/** What a save says of a tax text the field refuses: too many decimals in the rule's words, else the range. */
export const taxRefusal = (text: string): string => decimalsRefusal(text, TAX_RATE_RULE) ?? TAX_RANGE_ERROR;

/** The typed rate when the whole text is a decimal number from 0 to 100, else null. */
export function taxRateOf(text: string): number | null {
  return quantityTaken(text, TAX_RATE_RULE) ? decimalNumber(text) : null;
}

/** The numeric `rate` of the first tax region's default rate, or null. */
export function taxRateOfReply(reply: unknown): number | null {
  const [first] = listOf(reply, "tax_regions");
  const rate = isObject(first) && isObject(first.default_rate) ? first.default_rate.rate : undefined;
  return typeof rate === "number" && Number.isFinite(rate) ? rate : null;
}

/** Country and currency (lower case) of the site's region; null when the region is not listed. */
export function regionChoiceOf(regions: CommerceRegion[], regionId: string | null | undefined) {
  const region = regionId ? regions.find((r) => r.id === regionId) : undefined;
  if (!region) return null;
  return { country_code: (region.countries[0] ?? "").toLowerCase(), currency_code: region.currency_code.toLowerCase() };
}
