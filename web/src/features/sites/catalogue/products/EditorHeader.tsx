import { Button } from "@heroui/react";
import { ArrowLeft, Trash } from "@phosphor-icons/react";
import type { ReactNode } from "react";

/** The head of an editor: back, the record's names, and "删除". */
export function EditorHeader({ onBack, onDelete, children }: { onBack: () => void; onDelete?: () => void; children: ReactNode }) {
  return (
    <div className="flex flex-wrap items-center gap-3">
      <Button isIconOnly variant="light" aria-label="返回" onPress={onBack}>
        <ArrowLeft />
      </Button>
      <div className="min-w-0 flex-1">{children}</div>
      {onDelete && (
        <Button color="danger" variant="flat" startContent={<Trash />} onPress={onDelete}>
          删除
        </Button>
      )}
    </div>
  );
}
