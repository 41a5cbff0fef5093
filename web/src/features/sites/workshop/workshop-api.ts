// Paths and operations of the workshop routes of the site service.

import { WORKSHOP_ASSET_URL } from "../../../config/workshop-asset-base";
import { siteFetch } from "../api/site-client";
import type { AssetRecord, Book, PageId, WorkshopDetail, WorkshopTemplate } from "./workshop-types";

export type QueryValue = string | number | boolean | null | undefined;

/**
 * "/api/admin/kpf/<resource>?site_id=<siteId>" and one parameter per query
 * entry that is neither absent nor empty, in the query's order, form-encoded.
 */
export function workshopPath(resource: string, siteId: string, query: Readonly<Record<string, QueryValue>> = {}): string {
  const params = new URLSearchParams({ site_id: siteId });
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === "") continue;
    params.append(key, String(value));
  }
  return `/api/admin/kpf/${resource}?${params.toString()}`;
}

/** Address of a workshop image: absolute URLs unchanged, keys under the workshop asset base, none for an empty key. */
export function workshopAssetUrl(key: string | null | undefined, base: string = WORKSHOP_ASSET_URL): string | null {
  if (!key) return null;
  if (/^https?:\/\//i.test(key)) return key;
  return `${base.replace(/\/+$/, "")}/${key}`;
}

/** The `url` of the first file of an upload reply; a reply without one is a failure. */
export function uploadedFileUrl(reply: unknown): string {
  const files = (reply as { files?: unknown } | null)?.files;
  const url = Array.isArray(files) ? (files[0] as { url?: unknown } | undefined)?.url : undefined;
  if (typeof url !== "string" || url === "") throw new Error("upload reply without a file address");
  return url;
}

/** The JSON request function of the site service client, as the workshop uses it. */
export type SiteFetch = (path: string, init?: RequestInit) => Promise<unknown>;

const templatePath = (pageId: PageId) => `templates/${encodeURIComponent(String(pageId))}`;

function json(method: string, body?: unknown): RequestInit {
  return body === undefined ? { method } : { method, body: JSON.stringify(body) };
}

function items<T>(reply: unknown): T[] {
  const list = (reply as { items?: unknown } | null)?.items;
  return Array.isArray(list) ? (list as T[]) : [];
}

export interface TemplateList {
  items: WorkshopTemplate[];
  total: number;
}

/** The operation table of the workshop routes over a site service request function. */
export function createWorkshopApi(siteFetch: SiteFetch) {
  const upsert = (resource: string) => (siteId: string, record: AssetRecord) =>
    siteFetch(workshopPath(resource, siteId), json(record.id !== undefined && record.id !== null && record.id !== "" ? "PATCH" : "POST", record));
  return {
    async listTemplates(siteId: string, query: { status?: string; limit?: number }): Promise<TemplateList> {
      const reply = (await siteFetch(workshopPath("templates", siteId, query))) as { total?: unknown } | null;
      const list = items<WorkshopTemplate>(reply);
      return { items: list, total: typeof reply?.total === "number" ? reply.total : list.length };
    },
    async getTemplate(siteId: string, pageId: PageId): Promise<WorkshopDetail> {
      const reply = (await siteFetch(workshopPath(templatePath(pageId), siteId))) as Partial<WorkshopDetail> | null;
      if (!reply || typeof reply.template !== "object" || reply.template === null) throw new Error("template missing in reply");
      return { template: reply.template, revisions: Array.isArray(reply.revisions) ? reply.revisions : [] };
    },
    createTemplate: (siteId: string, body: { book_id: Book["id"]; page_no: number; title: string; source_key: string }) =>
      siteFetch(workshopPath("templates", siteId), json("POST", body)),
    postAction: (siteId: string, pageId: PageId, action: string, extra: Record<string, unknown> = {}) =>
      siteFetch(workshopPath(`${templatePath(pageId)}/actions`, siteId), json("POST", Object.assign({ action }, extra, { action }))),
    listBooks: async (siteId: string) => items<Book>(await siteFetch(workshopPath("books", siteId))),
    upsertBook: upsert("books"),
    listPalettes: async (siteId: string) => items<AssetRecord>(await siteFetch(workshopPath("palettes", siteId))),
    upsertPalette: upsert("palettes"),
    upsertPencilSet: (siteId: string, set: AssetRecord) => siteFetch(workshopPath("pencil-sets", siteId), json("POST", set)),
    listAudioTracks: async (siteId: string) => items<AssetRecord>(await siteFetch(workshopPath("audio-tracks", siteId))),
    upsertAudioTrack: upsert("audio-tracks"),
    listPigmentBatches: async (siteId: string) => items<AssetRecord>(await siteFetch(workshopPath("pigment-card-batches", siteId))),
    upsertPigmentBatch: (siteId: string, batch: AssetRecord) => siteFetch(workshopPath("pigment-card-batches", siteId), json("POST", batch)),
    rerunPregen: (siteId: string) => siteFetch(workshopPath("pregen/rerun", siteId), { method: "POST", body: "{}" }),
  };
}

export type WorkshopApi = ReturnType<typeof createWorkshopApi>;

/** The workshop operations over the site service client. */
export const workshopApi: WorkshopApi = createWorkshopApi(siteFetch);
