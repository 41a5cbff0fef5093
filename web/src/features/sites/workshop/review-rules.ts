// Pure rules of the review queues: joining the per-status lists, reading the
// QC flag record, the largest region and the compare view's zoom.

import { type QueueKey } from "./pipeline";
import type { WorkshopRegion, WorkshopRevision, WorkshopTemplate } from "./workshop-types";

/**
 * The queue's templates from its per-status lists (in status order): each
 * `page_id` once, where it first occurs; the label queue drops finished and
 * region-less templates; newest `updated_at` first (compared as text).
 */
export function joinQueue(lists: readonly (readonly WorkshopTemplate[])[], queue: QueueKey): WorkshopTemplate[] {
  const seen = new Set<string>();
  const joined: WorkshopTemplate[] = [];
  for (const template of lists.flat()) {
    const key = String(template.page_id);
    if (seen.has(key)) continue;
    seen.add(key);
    if (queue === "label" && (template.semantic_done === true || regionsOf(template).length === 0)) continue;
    joined.push(template);
  }
  const stamp = (t: WorkshopTemplate) => (typeof t.updated_at === "string" ? t.updated_at : "");
  return joined.sort((a, b) => (stamp(a) < stamp(b) ? 1 : stamp(a) > stamp(b) ? -1 : 0));
}

/** The template's region list; anything that is not a list counts as none. */
export function regionsOf(template: WorkshopTemplate): WorkshopRegion[] {
  const regions = template.region_json?.regions;
  return Array.isArray(regions) ? regions.filter((r) => typeof r === "object" && r !== null) : [];
}

/** The master's canvas size when both sides are positive numbers. */
export function canvasOf(template: WorkshopTemplate): { w: number; h: number } | null {
  const canvas = template.region_json?.canvas;
  if (!canvas || typeof canvas !== "object") return null;
  const { w, h } = canvas;
  return typeof w === "number" && typeof h === "number" && w > 0 && h > 0 ? { w, h } : null;
}

export interface QcFindings {
  flags: string[];
  margin: number | null;
}

/** Flags and margin of the first QC flag record; a reason that is not a JSON object is one flag. */
export function qcFindings(revisions: readonly WorkshopRevision[]): QcFindings {
  const record = revisions.find((r) => r.stage === "qc" && r.action === "flagged");
  const reason = typeof record?.reason === "string" ? record.reason : "";
  if (reason === "") return { flags: [], margin: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(reason);
  } catch {
    return { flags: [reason], margin: null };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return { flags: [reason], margin: null };
  const { flags, margin } = parsed as { flags?: unknown; margin?: unknown };
  return {
    flags: Array.isArray(flags) ? flags.map((flag) => String(flag)) : [],
    margin: typeof margin === "number" && Number.isFinite(margin) ? margin : null,
  };
}

/** "20.0%" for 0.2. */
export function marginPercent(margin: number): string {
  return `${(margin * 100).toFixed(1)}%`;
}

const areaOf = (region: WorkshopRegion) => (typeof region.area_px === "number" ? region.area_px : 0);

/** The region with the greatest `area_px` (missing counts as 0), the first one on a tie. */
export function largestRegion(regions: readonly WorkshopRegion[]): WorkshopRegion | null {
  let best: WorkshopRegion | null = null;
  for (const region of regions) if (best === null || areaOf(region) > areaOf(best)) best = region;
  return best;
}

/** Regions by `area_px`, largest first (stable for equal areas). */
export function regionsByArea(regions: readonly WorkshopRegion[]): WorkshopRegion[] {
  return [...regions].sort((a, b) => areaOf(b) - areaOf(a));
}

/** A region's `bbox` as four numbers, or null when it is not such a list. */
export function bboxOf(region: WorkshopRegion): [number, number, number, number] | null {
  const box = region.bbox;
  return Array.isArray(box) && box.length >= 4 && box.slice(0, 4).every((v) => typeof v === "number" && Number.isFinite(v))
    ? [box[0], box[1], box[2], box[3]]
    : null;
}

/** A region's polygon as "x,y x,y …", or null without a usable point list. */
export function polygonPoints(region: WorkshopRegion): string | null {
  const polygon = region.polygon;
  if (!Array.isArray(polygon) || polygon.length === 0) return null;
  const points: string[] = [];
  for (const point of polygon) {
    if (!Array.isArray(point) || typeof point[0] !== "number" || typeof point[1] !== "number") return null;
    points.push(`${point[0]},${point[1]}`);
  }
  return points.join(" ");
}

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 8;
export const ZOOM_IN_FACTOR = 1.12;

/** The scale after one wheel step: up (negative delta) zooms in by 1.12, anything else out by 1/1.12; kept within 0.5 and 8. */
export function zoomAfterWheel(scale: number, deltaY: number): number {
  const next = scale * (deltaY < 0 ? ZOOM_IN_FACTOR : 1 / ZOOM_IN_FACTOR);
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}
