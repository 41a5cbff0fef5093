// The console's copy: one table per language under the same keys.

const en = {
  masterQueue: "Master review",
  qcQueue: "QC flags",
  empty: "No templates waiting in this queue.",
  source: "Source scan",
  master: "Digital master",
  approve: "Approve",
  reject: "Reject",
  rejectReason: "Rejection reason is required.",
  rejectPlaceholder: "Say what is wrong with this master.",
  confirmReject: "Confirm rejection",
  repair: "Brush repair",
  zoom: "Zoom",
  brushInk: "Ink",
  brushPaper: "Paper",
  brushSize: "Brush size",
  undo: "Undo",
  cancel: "Cancel",
  submitRepair: "Submit repair and rerun",
  approveQc: "Release",
  margin: "Margin",
  symmetry: "Symmetry",
  regions: "Regions",
  flag_giant_region: "Giant region: one region exceeds 60% of the artwork. Usually a line gap leak.",
  flag_region_count_outlier: "Region count deviates 3 sigma from active templates of this site.",
  flag_over_closed: "Too many tiny regions. Gap closing may have over-merged strokes.",
  flag_weak_mark: "Rotationally symmetric pattern without a strong workshop mark. Orientation cannot be decided at runtime.",
  loadError: "Loading failed. Retry.",
  actionError: "Action failed. Retry.",
  retry: "Retry",
  noPreview: "No image available for this stage.",
  noRegions: "This template has no extracted regions yet.",
  skipRegion: "Skip",
  submitLabels: "Submit labels",
  labelQueue: "Semantic labels",
  libraryTab: "Template library",
  shownOfTotal: "First {shown} of {total}",
  statusFilter: "Status",
  allStatuses: "All statuses",
  embeddingPending: "embedding pending",
  rerunProcess: "Re-process",
  markBbox: "Mark box",
  retire: "Retire",
  pickTemplate: "Select a template on the left.",
  booksTab: "Books",
  assetsTab: "Assets",
  bookTitle: "Book title",
  addBook: "Add book",
  noBooks: "No books yet. Add the first one to start uploading scans.",
  uploadScans: "Upload scans",
  assetPalettes: "Palettes",
  assetPencils: "Pencil sets",
  assetAudio: "Audio tracks",
  assetBatches: "Pigment card batches",
  colorsJson: "Colors (JSON array)",
  provenanceRequired: "source_url and license_snapshot_key are required for the license audit.",
  notANumber: "Enter a number.",
  save: "Save",
};

export type WorkshopCopy = Readonly<Record<keyof typeof en, string>>;
export type WorkshopCopyKey = keyof WorkshopCopy;

const zh: WorkshopCopy = {
  masterQueue: "待审母版",
  qcQueue: "质检挂旗",
  empty: "这个队列暂时没有待处理的模板。",
  source: "原始扫描",
  master: "数字母版",
  approve: "通过",
  reject: "打回",
  rejectReason: "打回必须填写原因。",
  rejectPlaceholder: "写明这张母版的问题。",
  confirmReject: "确认打回",
  repair: "画笔修补",
  zoom: "缩放",
  brushInk: "墨线",
  brushPaper: "纸色",
  brushSize: "笔刷大小",
  undo: "撤销",
  cancel: "取消",
  submitRepair: "提交修补并重跑",
  approveQc: "放行",
  margin: "余量",
  symmetry: "对称阶",
  regions: "区域",
  flag_giant_region: "巨型区域:单区超过画芯 60%。通常是断线泄漏。",
  flag_region_count_outlier: "区域数偏离本站 active 模板中位数 3σ。",
  flag_over_closed: "微小区域过多。补缝可能把笔画黏连了。",
  flag_weak_mark: "旋转对称图案缺少足够强的工坊印记。运行时无法自动裁定方向。",
  loadError: "加载失败。请重试。",
  actionError: "操作失败。请重试。",
  retry: "重试",
  noPreview: "该阶段没有可显示的图像。",
  noRegions: "该模板还没有提取出区域。",
  skipRegion: "跳过",
  submitLabels: "提交标注",
  labelQueue: "语义标注",
  libraryTab: "模板库",
  shownOfTotal: "显示前 {shown} 个，共 {total} 个",
  statusFilter: "状态",
  allStatuses: "全部状态",
  embeddingPending: "嵌入待补",
  rerunProcess: "重新处理",
  markBbox: "标记印记框",
  retire: "下架",
  pickTemplate: "在左侧选择一个模板。",
  booksTab: "书册",
  assetsTab: "素材库",
  bookTitle: "书名",
  addBook: "新建书",
  noBooks: "还没有书。先新建一本,再上传纸稿。",
  uploadScans: "上传纸稿",
  assetPalettes: "色板",
  assetPencils: "彩铅套装",
  assetAudio: "音轨",
  assetBatches: "色卡批次",
  colorsJson: "颜色(JSON 数组)",
  provenanceRequired: "许可审计要求填写 source_url 与 license_snapshot_key。",
  notANumber: "请输入数字",
  save: "保存",
};

export const workshopCopyTables: Readonly<{ en: WorkshopCopy; zh: WorkshopCopy }> = Object.freeze({
  en: Object.freeze(en),
  zh: Object.freeze(zh),
});

/** The Chinese table when the interface language begins with "zh", else the English one. */
export function workshopCopy(uiLanguage: string | null | undefined): WorkshopCopy {
  return typeof uiLanguage === "string" && uiLanguage.startsWith("zh") ? workshopCopyTables.zh : workshopCopyTables.en;
}

/** What a failed load of the console says, in its language: the loadError text and a retry button. */
export function loadFailureCopy(copy: WorkshopCopy): { failureText: string; retryLabel: string } {
  return { failureText: copy.loadError, retryLabel: copy.retry };
}

/** The explanation of a QC flag, or the flag name itself when the copy has none. */
export function flagText(copy: WorkshopCopy, flag: string): string {
  const key = `flag_${flag}`;
  return Object.prototype.hasOwnProperty.call(copy, key) ? copy[key as WorkshopCopyKey] : flag;
}
