// Attachments of the composer: which files are taken, and their upload through
// "attachments.upload" (the base64 part of the file's data URL).

import { gatewayCall, type GatewayCaller } from "../gateway/catalogue";
import { errorText } from "../../../lib/errors/error-text";
import { stampedId } from "../local-ids";

export const ATTACHMENT_MAX_BYTES = 52_428_800;
export const TOO_LARGE_TEXT = "超过 50 MB 上限";
export const NO_TOKEN_TEXT = "server 未返回 token";
export const UPLOADING_TITLE = "附件上传中…";

export type AttachmentStatus = "uploading" | "uploaded" | "failed";

export interface AttachmentItem {
  id: string;
  filename: string;
  mime: string;
  size: number;
  status: AttachmentStatus;
  token?: string;
  errorMessage?: string;
  previewDataUrl?: string;
}

const EXACT_TYPES = ["application/pdf", "text/plain", "text/markdown", "application/json"];
const TYPE_FAMILIES = ["image/", "audio/", "video/"];

export function isAcceptedMime(mime: string): boolean {
  return TYPE_FAMILIES.some((family) => mime.startsWith(family)) || EXACT_TYPES.includes(mime);
}

export const attachmentId = (now = Date.now()) => stampedId("att_", now);

/** Whether any item is still uploading (nothing is sent meanwhile). */
export const isUploading = (items: readonly AttachmentItem[]) => items.some((a) => a.status === "uploading");

/** The failure text of a file that is not taken, or null. */
export function refusalOf(file: { type: string; size: number }): string | null {
  if (!isAcceptedMime(file.type)) return `不支持的 MIME: ${file.type}`;
  if (file.size > ATTACHMENT_MAX_BYTES) return TOO_LARGE_TEXT;
  return null;
}

/** A new item for a file: failed with its text, or uploading. */
export function attachmentFor(file: { name: string; type: string; size: number }, now = Date.now()): AttachmentItem {
  const item: AttachmentItem = { id: attachmentId(now), filename: file.name, mime: file.type, size: file.size, status: "uploading" };
  const refusal = refusalOf(file);
  return refusal ? { ...item, status: "failed", errorMessage: refusal } : item;
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

/** The upload's outcome as the fields that change on the item. */
export async function uploadAttachment(client: GatewayCaller, item: AttachmentItem, dataUrl: string): Promise<Partial<AttachmentItem>> {
  const comma = dataUrl.indexOf(",");
  const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : "";
  try {
    const reply = await gatewayCall(client, "attachments.upload", { filename: item.filename, mime: item.mime, size: item.size, base64 });
    const token = reply && typeof reply.token === "string" && reply.token ? reply.token : null;
    return token ? { status: "uploaded", token } : { status: "failed", errorMessage: NO_TOKEN_TEXT };
  } catch (reason) {
    return { status: "failed", errorMessage: errorText(reason) };
  }
}
