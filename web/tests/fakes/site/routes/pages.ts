// Storefront pages of the page editor and saving a page as a merchant template.

import { badRequest, notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Pages of every site; each carries its `site_id`. */
    pages: Json[];
  }
}

export const pagesFeature: SiteFeature = {
  name: "pages",
  seed: () => ({ pages: [] }),
  routes(r) {
    r.get("/api/admin/pages", ({ state, query }) => {
      const siteId = query.get("site_id");
      return { pages: state.pages.filter((page) => page.site_id === siteId) };
    });

    r.get("/api/admin/pages/:id", ({ state, params }) => {
      const page = state.pages.find((p) => p.id === params.id);
      return page ? { page } : notFound("页面不存在");
    });

    r.patch("/api/admin/pages/:id", ({ state, params, body }) => {
      const page = state.pages.find((p) => p.id === params.id);
      if (!page) return notFound("页面不存在");
      const blocks = (body as Json | null)?.blocks;
      if (!Array.isArray(blocks)) return badRequest("blocks 必须是数组");
      page.blocks = blocks;
      page.status = page.status === "published" ? "published" : "draft";
      return { page };
    });

    r.post("/api/admin/pages/:id/publish", ({ state, params }) => {
      const page = state.pages.find((p) => p.id === params.id);
      if (!page) return notFound("页面不存在");
      page.status = "published";
      return { page };
    });

    r.post("/api/admin/templates", ({ state, body, service }) => {
      const input = (body ?? {}) as Json;
      if (typeof input.name !== "string" || input.name === "") return badRequest("模板名称不能为空");
      const template = { id: `tpl_merchant_${service.nextNumber("merchant-template")}`, ...input };
      state.templates.push(template);
      return { template };
    });
  },
};
