// The workshop pipeline as the console reads it: statuses, stages, queues and region labels.

export type ChipColor = "default" | "primary" | "secondary" | "success" | "warning" | "danger";

export const pipelineStages = ["draft", "preprocessing", "review_master", "processing", "qc", "review_qc", "active"] as const;

export const templateStatuses = [
  "draft",
  "preprocessing",
  "review_master",
  "needs_repair",
  "processing",
  "qc",
  "review_qc",
  "active",
  "rejected",
  "retired",
] as const;

const STATUS_COLORS: Readonly<Record<string, ChipColor>> = {
  draft: "default",
  preprocessing: "primary",
  review_master: "warning",
  needs_repair: "danger",
  processing: "primary",
  qc: "primary",
  review_qc: "secondary",
  active: "success",
  rejected: "default",
  retired: "default",
};

/** Chip colour of a pipeline status; any other status is default. */
export function statusColor(status: string): ChipColor {
  return Object.prototype.hasOwnProperty.call(STATUS_COLORS, status) ? STATUS_COLORS[status] : "default";
}

/** Segment of the pipeline strip (from 0): "needs_repair" waits at the master review, unknown statuses sit at the end. */
export function stageIndex(status: string): number {
  if (status === "needs_repair") return 2;
  const index = (pipelineStages as readonly string[]).indexOf(status);
  return index >= 0 ? index : pipelineStages.length - 1;
}

/** Statuses whose current segment is drawn in the danger colour. */
export function isDangerStatus(status: string): boolean {
  return status === "needs_repair" || status === "rejected";
}

export type QueueKey = "master" | "qc" | "label";

export const queueStatuses: Readonly<Record<QueueKey, readonly string[]>> = {
  master: ["review_master", "needs_repair"],
  qc: ["review_qc"],
  label: ["active", "review_qc"],
};

export const regionLabels = [
  "petal",
  "leaf",
  "stem",
  "sky",
  "water",
  "skin",
  "hair",
  "garment",
  "architecture",
  "ornament",
  "background",
] as const;

export const qcFlags = ["giant_region", "region_count_outlier", "over_closed", "weak_mark"] as const;
