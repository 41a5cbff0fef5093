// The composer's attachments that have not gone with a message, noted in localStorage
// ("openclaw:unsent-attachments": their names, types and sizes, never their bytes) so that a page
// opened again (a reload, an ended web process, the chat shown again) says which files were not
// sent instead of dropping them silently. The files themselves are not kept: such an item comes
// back failed, with the reason and 移除, and holds the message back until the user has removed it
// or added the file again. The text of the message is kept by the draft.

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";
import { attachmentId, type AttachmentItem } from "./attachments";

export const UNSENT_ATTACHMENTS_KEY = "openclaw:unsent-attachments";
export const NOT_SENT_TEXT = "附件没有发送：页面重新打开后文件已不在，请移除后重新添加（文字已保留）";

interface NotedAttachment {
  filename: string;
  mime: string;
  size: number;
}

const isNoted = (value: unknown): value is NotedAttachment => {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.filename === "string" && typeof v.mime === "string" && typeof v.size === "number";
};

/** Notes the composer's attachments as they are now (an empty list removes the note). */
export function noteUnsentAttachments(items: readonly AttachmentItem[]): void {
  if (items.length === 0) {
    storageRemove("local", UNSENT_ATTACHMENTS_KEY);
    return;
  }
  const noted: NotedAttachment[] = items.map((a) => ({ filename: a.filename, mime: a.mime, size: a.size }));
  storageSet("local", UNSENT_ATTACHMENTS_KEY, JSON.stringify(noted));
}

/** The attachments noted by an earlier page, as failed items without their files (none when nothing or nothing readable was noted). */
export function unsentAttachments(now = Date.now()): AttachmentItem[] {
  const raw = storageGet("local", UNSENT_ATTACHMENTS_KEY);
  if (raw === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isNoted).map((a) => ({ id: attachmentId(now), filename: a.filename, mime: a.mime, size: a.size, status: "failed", errorMessage: NOT_SENT_TEXT }));
}
