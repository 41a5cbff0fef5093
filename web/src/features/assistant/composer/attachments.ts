// Attachments of the composer: which files are taken, their upload through "attachments.upload"
// (the base64 part of the file's data URL), and when a message may take them: an upload token
// belongs to the gateway that issued it, so a file uploaded to a gateway that is gone is uploaded
// again from the kept file before it goes with a message.

import { gatewayCall, type GatewayCaller } from "../gateway/catalogue";
import { GatewayCallError } from "../gateway/gateway-connection";
import { errorText } from "../../../lib/errors/error-text";
import { stampedId } from "../local-ids";
import type { SendAttachments } from "./send-message";

export const ATTACHMENT_MAX_BYTES = 52_428_800;
export const TOO_LARGE_TEXT = "超过 50 MB 上限";
export const NO_TOKEN_TEXT = "server 未返回 token";
export const UPLOADING_TITLE = "附件上传中…";

/** Why a message waits for its attachments (text and files stay in the composer). */
export const UPLOADING_REASON = "附件上传中：上传完成后再发送，文字和附件已保留";
export const FAILED_REASON = "有附件没有上传成功：请重试或移除后再发送，文字和附件已保留";
export const STALE_REASON = "网关已更换，附件要重新上传到新的网关：完成后再发送，文字和附件已保留";

/** An upload's failure in the interface's words. */
export const UPLOAD_CUT_TEXT = "上传中断：与网关的连接已断开";
export const UPLOAD_OFFLINE_TEXT = "未能上传：与网关的连接已断开，连接恢复后再重试";
export const UPLOAD_TIMEOUT_TEXT = "上传超时：网关没有答复";
export const UPLOAD_REFUSED_PREFIX = "上传失败：";
export const READ_FAILED_TEXT = "读取文件失败，请重新添加";
export const ADD_AGAIN_TEXT = "附件属于已停止的网关，请重新添加";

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
  /** The gateway that issued `token` (`gatewayFingerprint`). */
  gateway?: string;
  /** The file itself, kept for a retry and for an upload to another gateway (not kept for a refused file). */
  file?: Blob;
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

/** A new item for a file: failed with its text, or uploading (the file kept with it). */
export function attachmentFor(file: { name: string; type: string; size: number }, now = Date.now()): AttachmentItem {
  const item: AttachmentItem = { id: attachmentId(now), filename: file.name, mime: file.type, size: file.size, status: "uploading" };
  const refusal = refusalOf(file);
  if (refusal) return { ...item, status: "failed", errorMessage: refusal };
  return typeof Blob !== "undefined" && file instanceof Blob ? { ...item, file } : item;
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

/** A failed upload in the interface's words: a lost connection, no answer, or the gateway's own refusal. */
export function uploadFailureText(reason: unknown): string {
  if (reason instanceof GatewayCallError) {
    if (reason.failure === "not-sent") return UPLOAD_OFFLINE_TEXT;
    if (reason.failure === "refused") return UPLOAD_REFUSED_PREFIX + reason.message;
    if (reason.message.startsWith("rpc timeout")) return UPLOAD_TIMEOUT_TEXT;
    if (reason.message.startsWith("ws closed") || reason.message === "client unmounted") return UPLOAD_CUT_TEXT;
    return reason.message;
  }
  return UPLOAD_REFUSED_PREFIX + errorText(reason, "unknown error");
}

/**
 * The upload's outcome as the fields that change on the item: a token is tagged with the gateway
 * the upload went to.
 */
export async function uploadAttachment(client: GatewayCaller, item: AttachmentItem, dataUrl: string, gateway: string | null): Promise<Partial<AttachmentItem>> {
  const comma = dataUrl.indexOf(",");
  const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : "";
  try {
    const reply = await gatewayCall(client, "attachments.upload", { filename: item.filename, mime: item.mime, size: item.size, base64 });
    const token = reply && typeof reply.token === "string" && reply.token ? reply.token : null;
    if (!token) return { status: "failed", errorMessage: NO_TOKEN_TEXT, token: undefined, gateway: undefined };
    return gateway ? { status: "uploaded", token, gateway, errorMessage: undefined } : { status: "uploaded", token, errorMessage: undefined };
  } catch (reason) {
    return { status: "failed", errorMessage: uploadFailureText(reason), token: undefined, gateway: undefined };
  }
}

/** Whether a failed item can be uploaded again (its file is kept; a refused type or size cannot). */
export const canRetry = (item: AttachmentItem) => item.status === "failed" && item.file !== undefined;

/** Items uploaded to another gateway than the current one: their tokens mean nothing there. */
export function uploadedElsewhere(items: readonly AttachmentItem[], gateway: string | null): AttachmentItem[] {
  if (gateway === null) return [];
  return items.filter((a) => a.status === "uploaded" && a.gateway !== undefined && a.gateway !== gateway);
}

/**
 * What a send may take: every item uploaded to the current gateway, or why the message waits
 * (an upload still running, a failed item, an item uploaded to a gateway that is gone).
 */
export function sendAttachments(items: readonly AttachmentItem[], gateway: string | null): SendAttachments {
  if (items.some((a) => a.status === "uploading")) return { blocked: UPLOADING_REASON };
  if (items.some((a) => a.status === "failed")) return { blocked: FAILED_REASON };
  if (uploadedElsewhere(items, gateway).length > 0) return { blocked: STALE_REASON };
  return { tokens: items.flatMap((a) => (a.status === "uploaded" && a.token ? [a.token] : [])), gateway };
}
