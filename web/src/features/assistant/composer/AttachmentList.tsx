// The composer's attachments: one chip per file with its state. A failed upload says why and
// offers 重试 (when its file is kept) and 移除. The list scrolls on its own past a few rows, so
// that the text field and the send button stay in the window however many files are added.

import { Button, Spinner } from "@heroui/react";
import { FileText, RotateCw, X } from "lucide-react";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { canRetry, type AttachmentItem } from "./attachments";

export const RETRY_LABEL = "重试";
export const REMOVE_LABEL = "移除";

export function AttachmentList({ items, onRemove, onRetry }: { items: readonly AttachmentItem[]; onRemove(id: string): void; onRetry(id: string): void }) {
  if (items.length === 0) return null;
  return (
    <ul className="flex max-h-[min(7.5rem,20vh)] shrink-0 flex-wrap gap-2 overflow-y-auto px-3 pt-2" aria-label={`附件（${items.length}）`} data-testid="attachments">
      {items.map((item) => (
        <li
          key={item.id}
          className={`flex max-w-80 items-center gap-2 rounded-lg border px-2 py-1 text-xs ${item.status === "failed" ? "border-danger-300 bg-danger-50 text-danger" : "border-divider bg-content2"}`}
          data-testid="attachment"
          data-status={item.status}
        >
          {item.previewDataUrl ? <img src={item.previewDataUrl} alt="" className="h-8 w-8 rounded object-cover" /> : <FileText size={14} className="shrink-0" />}
          <span className="min-w-0 flex-1">
            <span className="block truncate" title={shortText(item.filename)}>
              {shortText(item.filename)}
            </span>
            {item.status === "failed" && (
              <span className="line-clamp-2 block break-words" title={shortText(item.errorMessage ?? "", NOTICE_CHARS)} data-testid="attachment-error">
                {shortText(item.errorMessage ?? "", NOTICE_CHARS)}
              </span>
            )}
          </span>
          {item.status === "uploading" && <Spinner size="sm" aria-label={`${item.filename} 上传中`} />}
          {item.status === "failed" ? (
            <span className="flex shrink-0 items-center gap-1">
              {canRetry(item) && (
                <Button size="sm" variant="flat" color="danger" className="h-6 min-w-0 px-2" startContent={<RotateCw size={12} aria-hidden />} aria-label={`${RETRY_LABEL} ${item.filename}`} onPress={() => onRetry(item.id)} data-testid="attachment-retry">
                  {RETRY_LABEL}
                </Button>
              )}
              <Button size="sm" variant="light" color="danger" className="h-6 min-w-0 px-2" aria-label={`${REMOVE_LABEL} ${item.filename}`} onPress={() => onRemove(item.id)} data-testid="attachment-remove">
                {REMOVE_LABEL}
              </Button>
            </span>
          ) : (
            <Button size="sm" isIconOnly variant="light" className="h-6 w-6 min-w-6" aria-label={`${REMOVE_LABEL} ${item.filename}`} title={REMOVE_LABEL} onPress={() => onRemove(item.id)} data-testid="attachment-remove">
              <X size={12} />
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}
