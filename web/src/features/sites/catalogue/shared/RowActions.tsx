import { Button } from "@heroui/react";

/** The "编辑" and "删除" buttons of a table row. */
export function RowActions({ onEdit, onDelete }: { onEdit: () => void; onDelete: () => void }) {
  return (
    <div className="flex justify-end gap-1">
      <Button size="sm" variant="flat" onPress={onEdit}>
        编辑
      </Button>
      <Button size="sm" variant="flat" color="danger" onPress={onDelete}>
        删除
      </Button>
    </div>
  );
}
