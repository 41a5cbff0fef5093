import { orderNumber } from "../order-model";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import type { OrderDialogProps } from "./use-dialog-check";

export type CancelDialogProps = OrderDialogProps<void>;

export function CancelDialog({ order, isOpen, busy, actionError, onClose, onSubmit }: CancelDialogProps) {
  return (
    <ConfirmDialog
      title="取消订单"
      isOpen={isOpen}
      onClose={onClose}
      error={actionError}
      busy={busy}
      confirmLabel="确认取消"
      confirmColor="danger"
      cancelLabel="返回"
      onConfirm={onSubmit}
      wide
      testId="cancel-dialog"
    >
      <p className="text-sm">确定要取消订单 {orderNumber(order.display_id)} 吗？此操作不可撤销。</p>
    </ConfirmDialog>
  );
}
