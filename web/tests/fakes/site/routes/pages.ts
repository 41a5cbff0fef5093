// Storefront pages of the page editor and saving a page as a merchant template.

import { findBlockDefinition } from "../../../../src/features/sites/content/blocks/block-library";
import { normalizeStoredBlocks } from "../../../../src/features/sites/content/blocks/stored-blocks";
import { badRequest, notFound, Reply, type SiteFeature } from "../server";
import type { FakeSiteState, Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Pages of every site; each carries its `site_id`. */
    pages: Json[];
  }
}

const PREVIEW_STYLE = `body{margin:0;font-family:system-ui,"Noto Sans CJK SC",sans-serif;color:#1a1a2e}
.kpf-lib-kicker{padding:24px 24px 0;font-size:12px;letter-spacing:.12em;text-transform:uppercase;color:#8e3b2f}
.kpf-page-lead{padding:0 24px;font-size:1.125rem;color:#5c5344}.kpf-content-sec{padding:16px 24px}
.kpf-flow-note{color:#3e6355;text-align:center}.kpf-btn{display:inline-block;margin:0 24px;padding:10px 24px;border-radius:8px;background:#6e2c23;color:#fff;text-decoration:none}
h1[data-gjs-type],h2[data-gjs-type]{padding:0 24px}`;

/** The page as the storefront shows it for preview: its blocks rendered by the block library. */
function previewDocument(state: FakeSiteState, page: Json, siteId: string): string {
  const installs = state.extensionInstalls?.[siteId] ?? {};
  const active = Object.keys(installs).filter((id) => installs[id].install_status === "active");
  const body = normalizeStoredBlocks(page.blocks, active)
    .map((block) => findBlockDefinition(block.blockType, active)?.renderHtml(block.props) ?? "")
    .join("\n");
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><style>${PREVIEW_STYLE}</style></head><body>${body}</body></html>`;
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

    // The storefront's preview of a page: /<page slug>?preview=1&site=<site slug>, loaded by a frame without a token.
    r.file("/:slug", ({ state, params, query }) => {
      const site = state.sites.find((s) => s.slug === query.get("site"));
      const page = state.pages.find((p) => p.slug === params.slug && (!site || p.site_id === site.id));
      if (query.get("preview") !== "1" || !page) return notFound("页面不存在");
      const html = previewDocument(state, page, String(page.site_id));
      return new Reply(200, null, { raw: html, contentType: "text/html; charset=utf-8" });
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
