// Site settings: the country tax rate, the custom domain with its DNS check,
// the installed extensions' settings and the stories of a story collection.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Country code (lower case) → default rate in percent. */
    taxRates: Record<string, number>;
    /** Domain → what its next verification answers ({verified: true} when absent). */
    domainChecks: Record<string, Json>;
    /** Site id → its installed extensions as the settings tab reads them; absent: the catalogue's installs. */
    extensionSettings: Record<string, Json[]>;
    /** Stories of every site: {id, site_id, locale, title, slug, summary, category_key, volume_key, status}. */
    stories: Json[];
  }
}

const DOMAIN_TOKEN = "korvex-verify=7f3c9a";

export const siteSettingsFeature: SiteFeature = {
  name: "site-settings",
  seed: () => ({ taxRates: {}, domainChecks: {}, extensionSettings: {}, stories: [] }),
  routes(r) {
    r.get("/api/admin/stores/:id/tax", ({ state, params }) => {
      const site = state.sites.find((s) => s.id === params.id);
      if (!site) return notFound("站点不存在");
      const country = String(site.country_code ?? "us").toLowerCase();
      const rate = state.taxRates[country];
      return { tax_regions: rate === undefined ? [] : [{ country_code: country, default_rate: { rate } }] };
    });

    r.patch("/api/admin/stores/:id/tax", ({ state, params, body }) => {
      if (!state.sites.some((s) => s.id === params.id)) return notFound("站点不存在");
      const input = (body ?? {}) as Json;
      if (typeof input.rate !== "number" || typeof input.country_code !== "string") return badRequest("country_code and rate are required");
      state.taxRates[input.country_code.toLowerCase()] = input.rate;
      return { tax_region: { country_code: input.country_code, default_rate: { rate: input.rate } } };
    });

    r.put("/api/admin/stores/:id/domain", ({ state, params, body }) => {
      const site = state.sites.find((s) => s.id === params.id);
      if (!site) return notFound("站点不存在");
      const domain = (body as Json | null)?.domain;
      if (typeof domain !== "string" || domain === "") return badRequest("domain is required");
      site.domain = domain;
      site.domain_status = "pending_dns";
      return {
        site,
        dns: {
          summary: `请在 ${domain} 的 DNS 服务商处添加以下两条记录`,
          records: [
            { type: "cname", host: domain, value: String(site.system_hostname), note: "将自定义域名指向平台" },
            { type: "txt", host: `_korvex.${domain}`, value: DOMAIN_TOKEN },
          ],
        },
      };
    });

    r.post("/api/admin/stores/:id/domain/verify", ({ state, params }) => {
      const site = state.sites.find((s) => s.id === params.id);
      if (!site || !site.domain) return notFound("站点未绑定域名");
      const answer = state.domainChecks[String(site.domain)] ?? { verified: true };
      site.domain_status = answer.verified === true ? "verified" : "failed";
      return { site, ...answer };
    });

    r.patch("/api/admin/stores/:id/extensions/:ext/settings", ({ state, params, body }) => {
      const entry = (state.extensionSettings[params.id] ?? []).find((e) => e.id === params.ext);
      if (!entry) return notFound("扩展未安装");
      const input = (body ?? {}) as Json;
      entry.values = { settings: input.settings ?? {}, content: input.content ?? {}, contentByLocale: input.contentByLocale ?? {} };
      return { values: entry.values };
    });

    r.get("/api/admin/stories", ({ state, query }) => {
      const siteId = query.get("site_id");
      const locale = query.get("locale");
      return { stories: state.stories.filter((s) => s.site_id === siteId && (!locale || s.locale === locale)) };
    });

    r.patch("/api/admin/stories/:id", ({ state, params, body }) => {
      const story = state.stories.find((s) => s.id === params.id);
      if (!story) return notFound("故事不存在");
      Object.assign(story, body as Json);
      return { story };
    });

    r.post("/api/admin/stories/:id/publish", ({ state, params }) => {
      const story = state.stories.find((s) => s.id === params.id);
      if (!story) return notFound("故事不存在");
      story.status = "published";
      return { story };
    });
  },
};
