import { Button, Textarea } from "@heroui/react";
import { useState } from "react";
import type { WorkshopCopy } from "../workshop-copy";

/** The reason of a rejection: never sent empty; the hint shows while it is (where asked for). */
export function RejectForm({
  copy,
  busy,
  showHint,
  onConfirm,
  onCancel,
}: {
  copy: WorkshopCopy;
  busy: boolean;
  showHint: boolean;
  onConfirm(reason: string): void;
  onCancel(): void;
}) {
  const [reason, setReason] = useState("");
  const trimmed = reason.trim();
  return (
    <div className="flex flex-col gap-2" data-testid="reject-form">
      <Textarea aria-label={copy.reject} placeholder={copy.rejectPlaceholder} minRows={3} value={reason} onValueChange={setReason} />
      {showHint && trimmed === "" && <p className="text-xs text-warning-600">{copy.rejectReason}</p>}
      <div className="flex gap-2">
        <Button size="sm" color="danger" isLoading={busy} isDisabled={trimmed === ""} onPress={() => onConfirm(trimmed)}>
          {copy.confirmReject}
        </Button>
        <Button size="sm" variant="flat" onPress={onCancel}>
          {copy.cancel}
        </Button>
      </div>
    </div>
  );
}
