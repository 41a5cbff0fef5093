// The composer's attachments: one chip per file with its state, removable.

import { Button, Spinner } from "@heroui/react";
import { FileText, X } from "lucide-react";
import type { AttachmentItem } from "./attachments";

export function AttachmentList({ items, onRemove }: { items: readonly AttachmentItem[]; onRemove(id: string): void }) {
  if (items.length === 0) return null;
  return (
    <ul className="flex flex-wrap gap-2 px-3 pt-2" data-testid="attachments">
      {items.map((item) => (
        <li
          key={item.id}
          className={`flex max-w-64 items-center gap-2 rounded-lg border px-2 py-1 text-xs ${item.status === "failed" ? "border-danger-300 bg-danger-50 text-danger" : "border-divider bg-content2"}`}
          data-testid="attachment"
          data-status={item.status}
        >
          {item.previewDataUrl ? <img src={item.previewDataUrl} alt="" className="h-8 w-8 rounded object-cover" /> : <FileText size={14} />}
          <span className="min-w-0 flex-1">
            <span className="block truncate" title={item.filename}>
              {item.filename}
            </span>
            {item.status === "failed" && <span className="block truncate" title={item.errorMessage}>{item.errorMessage}</span>}
          </span>
          {item.status === "uploading" && <Spinner size="sm" />}
          <Button size="sm" isIconOnly variant="light" aria-label={`移除 ${item.filename}`} onPress={() => onRemove(item.id)}>
            <X size={12} />
          </Button>
        </li>
      ))}
    </ul>
  );
}
