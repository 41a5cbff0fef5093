// What the progress screen shows for a download-progress payload.

import type { DownloadProgress } from "./runtime-commands";

const PHASE_LABELS: Record<string, string> = {
  manifest: "拉取版本清单",
  verifying: "校验完整性",
  extracting: "解压",
  done: "就绪",
};

/** 0 when the total is unknown, else the rounded share, at most 100. */
export function progressPercent(progress: DownloadProgress): number {
  if (progress.total === 0) return 0;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}

export function phaseLabel(progress: DownloadProgress): string {
  if (progress.phase === "downloading") return `下载中 ${progressPercent(progress)}%`;
  return Object.hasOwn(PHASE_LABELS, progress.phase) ? PHASE_LABELS[progress.phase] : progress.phase;
}

const megabytes = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);

/** The megabyte bar's text, or null when no bar is shown (not downloading, or the total unknown). */
export function megabyteBar(progress: DownloadProgress): { percent: number; text: string } | null {
  if (progress.phase !== "downloading" || progress.total <= 0) return null;
  return { percent: progressPercent(progress), text: `${megabytes(progress.downloaded)} / ${megabytes(progress.total)} MB` };
}
