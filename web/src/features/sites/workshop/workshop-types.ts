// Records of the template workshop as the console reads them from the site service.

export type PageId = string | number;

export interface WorkshopRegion {
  id: string | number;
  area_px?: number;
  bbox?: unknown;
  polygon?: unknown;
  semantic?: string | null;
}

export interface WorkshopRegionJson {
  canvas?: { w: number; h: number } | null;
  regions?: WorkshopRegion[] | null;
}

export interface MarkBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WorkshopTemplate {
  page_id: PageId;
  title?: string | null;
  status: string;
  source_key?: string | null;
  master_key?: string | null;
  region_json?: WorkshopRegionJson | null;
  symmetric_order?: number | null;
  has_embedding?: boolean;
  mark_bbox?: MarkBox | null;
  semantic_done?: boolean;
  updated_at?: string | null;
}

export interface WorkshopRevision {
  id: string | number;
  created_at?: string;
  stage?: string;
  action?: string;
  actor?: string;
  reason?: string | null;
}

export interface WorkshopDetail {
  template: WorkshopTemplate;
  revisions: WorkshopRevision[];
}

export interface Book {
  id: string | number;
  title: string;
  sku?: string | null;
  template_count?: number;
}

/** A record of one of the asset lists (palettes, audio tracks, pigment batches). */
export type AssetRecord = Record<string, unknown> & { id?: string | number };
