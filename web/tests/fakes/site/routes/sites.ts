// Sites ("stores" to the service), the templates and region options of the
// creation wizard, and the Amazon site builder's jobs.

import { badRequest, notFound, reply, Reply, type FakeSiteService, type SiteFeature } from "../server";
import { finishedBuildJob, regionOptionsFixture, templateFixtures } from "../fixtures";
import type { FakeBuildJob, Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    sites: Json[];
    templates: Json[];
    regionOptions: { countries: Json[]; currencies: Json[] };
    buildJobs: Record<string, FakeBuildJob>;
    /** Answers of the next started build job, in order; the last one repeats. */
    nextBuildAnswers: Json[] | null;
  }
}

const asObject = (value: unknown): Json => (value && typeof value === "object" && !Array.isArray(value) ? (value as Json) : {});

function slugOf(name: string, n: number): string {
  const ascii = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return ascii || `site-${n}`;
}

function findSite(service: FakeSiteService, id: string): Json | undefined {
  return service.state.sites.find((s) => s.id === id);
}

/** Sets the answers of the next build job (or of `jobId`); the last answer repeats. */
function scriptBuildJob(service: FakeSiteService, body: Json): unknown {
  const answers = Array.isArray(body.answers) ? (body.answers as Json[]) : [];
  const jobId = typeof body.jobId === "string" ? body.jobId : null;
  if (jobId && service.state.buildJobs[jobId]) service.state.buildJobs[jobId].answers = answers;
  else service.state.nextBuildAnswers = answers;
  return { ok: true };
}

export const sitesFeature: SiteFeature = {
  name: "sites",
  seed: () => ({
    sites: [],
    templates: templateFixtures(),
    regionOptions: regionOptionsFixture(),
    buildJobs: {},
    nextBuildAnswers: null,
  }),
  controls: { "script-job": scriptBuildJob },
  routes(r) {
    // The service's storefront preview of a site, as a browser window opens it.
    r.file("/", ({ query, state }) => {
      const slug = query.get("site") ?? "";
      const site = state.sites.find((s) => s.slug === slug);
      const title = site ? String(site.name) : "站点预览";
      const html = `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>${title.replace(/[<&]/g, "")}</title></head><body data-site="${slug.replace(/[<&"]/g, "")}"><h1>${title.replace(/[<&]/g, "")}</h1></body></html>`;
      return new Reply(site ? 200 : 404, null, { raw: html, contentType: "text/html; charset=utf-8" });
    });

    r.get("/api/admin/stores", ({ state }) => ({ sites: state.sites }));

    r.get("/api/admin/stores/:id", ({ params, service }) => {
      const site = findSite(service, params.id);
      return site ? { site } : notFound("站点不存在");
    });

    r.post("/api/admin/stores", ({ body, service }) => {
      const input = asObject(body);
      const name = typeof input.name === "string" ? input.name : "";
      if (name.trim() === "") return badRequest("站点名称不能为空");
      const n = service.nextNumber("site") + 100;
      const slug = slugOf(name, n);
      const site: Json = {
        id: `site_${n}`,
        name,
        slug,
        description: typeof input.description === "string" ? input.description : null,
        status: "draft",
        domain: null,
        domain_status: "unbound",
        system_hostname: `${slug}.korvex.localhost`,
        primary_url: `http://${slug}.korvex.localhost:3100`,
        region_id: `reg_${n}`,
        theme: input.theme,
        template_id: input.templateId,
        country_code: input.country_code,
        currency_code: input.currency_code,
      };
      service.state.sites.push(site);
      // Like the service, the embedded record leaves the two addresses to the top level.
      const { system_hostname, primary_url, ...embedded } = site;
      return { site: embedded, primary_url, system_hostname };
    });

    r.patch("/api/admin/stores/:id", ({ params, body, service }) => {
      const site = findSite(service, params.id);
      if (!site) return notFound("站点不存在");
      const input = asObject(body);
      if ("name" in input) site.name = input.name;
      if ("description" in input) site.description = input.description;
      return { site };
    });

    r.patch("/api/admin/stores/:id/region", ({ params, body, service }) => {
      const site = findSite(service, params.id);
      if (!site) return notFound("站点不存在");
      const input = asObject(body);
      site.country_code = input.country_code;
      site.currency_code = input.currency_code;
      return { site };
    });

    r.delete("/api/admin/stores/:id", ({ params, service }) => {
      if (!findSite(service, params.id)) return notFound("站点不存在");
      service.state.sites = service.state.sites.filter((s) => s.id !== params.id);
      return { id: params.id, deleted: true };
    });

    r.get("/api/admin/templates", ({ state, query }) => {
      const category = query.get("category");
      return { templates: category ? state.templates.filter((t) => t.category === category) : state.templates };
    });

    r.get("/api/admin/region-options", ({ state }) => state.regionOptions);

    r.post("/api/admin/site-builder/start", ({ body, service }) => {
      const input = asObject(body);
      if (!Array.isArray(input.asins) || input.asins.length === 0) return badRequest("asins is required");
      const n = service.nextNumber("build");
      const jobId = `job_${n}`;
      const slug = `amazon-brand-${n}`;
      const siteId = `site_b${n}`;
      service.state.sites.push({
        id: siteId,
        name: typeof input.brandName === "string" ? input.brandName : `Amazon 品牌 ${n}`,
        slug,
        description: null,
        status: "draft",
        domain: null,
        domain_status: "unbound",
        system_hostname: `${slug}.korvex.localhost`,
        primary_url: null,
        region_id: null,
      });
      service.state.buildJobs[jobId] = { jobId, siteId, slug, answers: service.state.nextBuildAnswers ?? [], served: 0 };
      service.state.nextBuildAnswers = null;
      return { jobId };
    });

    r.get("/api/admin/site-builder/:jobId", ({ params, service }) => {
      const job = service.state.buildJobs[params.jobId];
      if (!job) return notFound("job not found");
      const finished = finishedBuildJob(job.jobId, job.siteId, job.slug);
      const scripted = job.answers.length ? job.answers[Math.min(job.served, job.answers.length - 1)] : {};
      job.served += 1;
      return { ...finished, ...scripted };
    });

    r.post("/api/admin/site-builder/:jobId/publish", ({ params, service }) => {
      const job = service.state.buildJobs[params.jobId];
      if (!job) return notFound("job not found");
      const site = findSite(service, job.siteId);
      if (!site) return reply(409, { error: "草稿站已不存在" });
      site.status = "published";
      site.primary_url = `http://${job.slug}.korvex.localhost:3100`;
      return { primaryUrl: site.primary_url };
    });
  },
};
