import { useEffect, useState } from "react";
import type { OrderRecord } from "../order-model";
import type { Checked } from "../order-requests";

/** What the desk hands every order action dialog; `T` is what the dialog submits. */
export interface OrderDialogProps<T> {
  order: OrderRecord;
  isOpen: boolean;
  busy: boolean;
  actionError: string;
  onClose(): void;
  onSubmit(value: T): void;
}

/**
 * A dialog's own check of its fields, and what its frame shows. Each opening
 * starts afresh: `reset` fills the fields from the order as it is then and the
 * check line is cleared. Confirming checks the fields (`checked`): a failed check
 * is shown, a passed one is submitted; the frame's failure line shows the check's
 * failure before the action's.
 */
export function useDialogCheck<T>({ isOpen, busy, actionError, onClose, onSubmit }: OrderDialogProps<T>, reset: () => void, checked: () => Checked<T>) {
  const [check, setCheck] = useState("");

  useEffect(() => {
    if (!isOpen) return;
    reset();
    setCheck("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const onConfirm = () => {
    const result = checked();
    setCheck(result.ok ? "" : result.error);
    if (result.ok) onSubmit(result.value);
  };

  return { isOpen, onClose, busy, error: check || actionError, onConfirm };
}
