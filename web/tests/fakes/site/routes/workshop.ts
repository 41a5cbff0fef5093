// The coloring extension's template workshop (/api/admin/kpf/…): templates with
// their pipeline actions and history, books, the asset lists, and the workshop's
// images, which the fake serves under /kpf/<key>.

import { lineArtPng } from "../png";
import { badRequest, notFound, Reply, type SiteFeature, type SiteRequest } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Templates of every site; each carries its `site_id`. */
    workshopTemplates: Json[];
    /** page_id → revisions, newest first. */
    workshopRevisions: Record<string, Json[]>;
    workshopBooks: Json[];
    palettes: Json[];
    pencilSets: Json[];
    audioTracks: Json[];
    pigmentBatches: Json[];
    /** Image bytes served under /kpf/<key>. */
    workshopImages: Record<string, { contentType: string; bytes: Buffer }>;
  }
}

export function workshopTemplateFixture(n: number, siteId: string, overrides: Json = {}): Json {
  return {
    page_id: n,
    site_id: siteId,
    title: `Plate ${n}`,
    status: "review_master",
    source_key: `scans/${n}.png`,
    master_key: `masters/${n}.png`,
    region_json: null,
    symmetric_order: 1,
    has_embedding: true,
    mark_bbox: null,
    semantic_done: false,
    updated_at: `2025-05-0${(n % 9) + 1}T10:00:00Z`,
    ...overrides,
  };
}

let lineArt: Buffer | null = null;
const defaultImage = () => (lineArt ??= lineArtPng(400, 300));

/** A stamp from the fake's own counter: later actions sort after earlier ones, and runs are repeatable. */
function stamp(req: SiteRequest): string {
  const n = req.service.nextNumber("workshop-clock");
  return `2025-06-01T00:${String(Math.floor(n / 60) % 60).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}Z`;
}

const siteOf = (req: SiteRequest) => req.query.get("site_id");
const ofSite = (list: Json[], req: SiteRequest) => list.filter((item) => item.site_id === siteOf(req));

function findTemplate(req: SiteRequest): Json | undefined {
  return req.state.workshopTemplates.find((t) => String(t.page_id) === req.params.id && t.site_id === siteOf(req));
}

function record(req: SiteRequest, template: Json, stage: string, action: string, reason: string | null = null): void {
  const key = String(template.page_id);
  const list = (req.state.workshopRevisions[key] ??= []);
  const at = stamp(req);
  list.unshift({ id: `rev_${req.service.nextNumber("revision")}`, created_at: at, stage, action, actor: "operator", reason });
  template.updated_at = at;
}

type ActionResult = Json | ReturnType<typeof badRequest>;

function runAction(req: SiteRequest, template: Json, input: Json): ActionResult {
  const action = input.action;
  const move = (status: string, stage: string, reason: string | null = null) => {
    template.status = status;
    record(req, template, stage, String(action), reason);
    return { template };
  };
  switch (action) {
    case "approve_master":
      return move("processing", "review_master");
    case "repair":
      if (typeof input.artifact_key !== "string" || input.artifact_key === "") return badRequest("缺少 artifact_key");
      template.master_key = input.artifact_key;
      return move("processing", "review_master");
    case "reject": {
      const reason = typeof input.reason === "string" ? input.reason.trim() : "";
      if (reason === "") return badRequest("打回必须填写原因");
      return move("rejected", String(template.status), reason);
    }
    case "approve_qc":
      return move("active", "review_qc");
    case "relabel": {
      const labels = input.regions;
      if (!labels || typeof labels !== "object") return badRequest("缺少 regions");
      const regions = ((template.region_json as Json | null)?.regions ?? []) as Json[];
      for (const region of regions) region.semantic = (labels as Json)[String(region.id)] ?? null;
      template.semantic_done = true;
      record(req, template, "label", "relabel");
      return { template };
    }
    case "rerun_stage":
      if (!template.master_key) return badRequest("没有母版");
      return move("processing", String(input.stage ?? "process"));
    case "set_mark_bbox": {
      const box = input.mark_bbox as Json | undefined;
      const valid = box && ["x", "y", "w", "h"].every((k) => Number.isInteger(box[k]));
      if (!valid) return badRequest("mark_bbox 无效");
      template.mark_bbox = box;
      record(req, template, "library", "set_mark_bbox");
      return { template };
    }
    case "retire":
      if (template.status !== "active") return badRequest("只能下架 active 模板");
      return move("retired", "active");
    default:
      return badRequest(`未知操作 ${String(action)}`);
  }
}

/** List and create-or-update routes of one asset list. */
function assetRoutes(
  r: Parameters<SiteFeature["routes"]>[0],
  resource: string,
  slice: "palettes" | "audioTracks" | "pigmentBatches" | "pencilSets",
  options: { list: boolean; patch: boolean },
) {
  const path = `/api/admin/kpf/${resource}`;
  if (options.list) r.get(path, (req) => ({ items: ofSite(req.state[slice], req) }));
  r.post(path, (req) => {
    const item = { ...((req.body ?? {}) as Json), id: `${resource}_${req.service.nextNumber(resource)}`, site_id: siteOf(req) };
    req.state[slice].push(item);
    return { item };
  });
  if (options.patch) {
    r.patch(path, (req) => {
      const input = (req.body ?? {}) as Json;
      const item = req.state[slice].find((i) => i.id === input.id && i.site_id === siteOf(req));
      if (!item) return notFound("记录不存在");
      Object.assign(item, input);
      return { item };
    });
  }
}

export const workshopFeature: SiteFeature = {
  name: "workshop",
  seed: () => ({
    workshopTemplates: [],
    workshopRevisions: {},
    workshopBooks: [],
    palettes: [],
    pencilSets: [],
    audioTracks: [],
    pigmentBatches: [],
    workshopImages: {},
  }),
  routes(r) {
    r.get("/api/admin/kpf/templates", (req) => {
      const status = req.query.get("status");
      const limit = Number(req.query.get("limit") ?? 100) || 100;
      const all = ofSite(req.state.workshopTemplates, req).filter((t) => !status || t.status === status);
      return { items: all.slice(0, limit), total: all.length };
    });

    r.post("/api/admin/kpf/templates", (req) => {
      const input = (req.body ?? {}) as Json;
      if (typeof input.source_key !== "string" || input.source_key === "") return badRequest("缺少 source_key");
      const book = req.state.workshopBooks.find((b) => b.id === input.book_id && b.site_id === siteOf(req));
      if (!book) return badRequest("书不存在");
      const pageId = 1000 + req.service.nextNumber("workshop-template");
      const template = workshopTemplateFixture(pageId, String(siteOf(req)), {
        title: input.title,
        book_id: input.book_id,
        page_no: input.page_no,
        status: "preprocessing",
        source_key: input.source_key,
        master_key: null,
        updated_at: stamp(req),
      });
      req.state.workshopTemplates.push(template);
      return { template };
    });

    r.get("/api/admin/kpf/templates/:id", (req) => {
      const template = findTemplate(req);
      if (!template) return notFound("模板不存在");
      return { template, revisions: req.state.workshopRevisions[String(template.page_id)] ?? [] };
    });

    r.post("/api/admin/kpf/templates/:id/actions", (req) => {
      const template = findTemplate(req);
      if (!template) return notFound("模板不存在");
      return runAction(req, template, (req.body ?? {}) as Json);
    });

    r.get("/api/admin/kpf/books", (req) => ({
      items: ofSite(req.state.workshopBooks, req).map((book) => ({
        ...book,
        template_count: req.state.workshopTemplates.filter((t) => t.book_id === book.id).length,
      })),
    }));
    r.post("/api/admin/kpf/books", (req) => {
      const input = (req.body ?? {}) as Json;
      if (typeof input.title !== "string" || input.title.trim() === "") return badRequest("书名不能为空");
      const book = { ...input, id: `book_${req.service.nextNumber("book")}`, site_id: siteOf(req) };
      req.state.workshopBooks.push(book);
      return { book };
    });

    assetRoutes(r, "palettes", "palettes", { list: true, patch: true });
    assetRoutes(r, "audio-tracks", "audioTracks", { list: true, patch: true });
    assetRoutes(r, "pencil-sets", "pencilSets", { list: false, patch: false });
    assetRoutes(r, "pigment-card-batches", "pigmentBatches", { list: true, patch: false });
    r.post("/api/admin/kpf/pregen/rerun", () => ({ ok: true }));

    // Every key shows a line drawing unless a test set its own bytes; keys under "missing/" are absent.
    r.file("/kpf/*", ({ state, params }) => {
      if (params.rest.startsWith("missing/")) return notFound("图像不存在");
      const image = state.workshopImages[params.rest] ?? { contentType: "image/png", bytes: defaultImage() };
      return new Reply(200, null, { raw: image.bytes, contentType: image.contentType });
    });
  },
};
