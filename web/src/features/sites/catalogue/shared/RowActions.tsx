import { Button } from "@heroui/react";

import type { ReactNode } from "react";

/** The "编辑" (where a row can be edited) and "删除" buttons of a table row, after the row's own buttons if any. */
export function RowActions({ onEdit, onDelete, children }: { onEdit?: () => void; onDelete: () => void; children?: ReactNode }) {
  return (
    <div className="flex justify-end gap-1">
      {children}
      {onEdit && (
        <Button size="sm" variant="flat" onPress={onEdit}>
          编辑
        </Button>
      )}
      <Button size="sm" variant="flat" color="danger" onPress={onDelete}>
        删除
      </Button>
    </div>
  );
}
