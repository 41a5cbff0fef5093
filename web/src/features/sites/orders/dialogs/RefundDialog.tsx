import { Input } from "@heroui/react";
import { useEffect, useState } from "react";
import { formatMoney } from "../../../../lib/format/money";
import type { RefundBody } from "../../api/site-flows";
import { settlementCurrency, type OrderRecord } from "../order-model";
import { refundAmountText, refundBody } from "../order-requests";
import { ActionDialog } from "./ActionDialog";

export interface RefundDialogProps {
  order: OrderRecord;
  isOpen: boolean;
  busy: boolean;
  actionError: string;
  onClose(): void;
  onSubmit(body: RefundBody): void;
}

export function RefundDialog({ order, isOpen, busy, actionError, onClose, onSubmit }: RefundDialogProps) {
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const [check, setCheck] = useState("");

  useEffect(() => {
    if (!isOpen) return;
    setAmount(refundAmountText(order.total));
    setReason("");
    setCheck("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const confirm = () => {
    const body = refundBody(amount, reason, order.total);
    setCheck(body.ok ? "" : body.error);
    if (body.ok) onSubmit(body.value);
  };

  return (
    <ActionDialog
      title="退款"
      isOpen={isOpen}
      onClose={onClose}
      error={check || actionError}
      busy={busy}
      confirmLabel="确认退款"
      confirmColor="danger"
      onConfirm={confirm}
      testId="refund-dialog"
    >
      <p className="text-sm">
        订单总额：<span className="font-semibold">{formatMoney(order.total, order.currency_code)}</span>
      </p>
      <Input
        label="退款金额"
        inputMode="decimal"
        value={amount}
        onValueChange={setAmount}
        endContent={<span className="text-sm text-default-500">{settlementCurrency(order.currency_code)}</span>}
        data-testid="refund-amount-input"
      />
      <Input label="退款原因（可选）" placeholder="客户申请退款" value={reason} onValueChange={setReason} data-testid="refund-reason-input" />
    </ActionDialog>
  );
}
