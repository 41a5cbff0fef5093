import { Input } from "@heroui/react";
import { NumberInput } from "../../components/NumberInput";
import { useState } from "react";
import { formatMoney } from "../../../../lib/format/money";
import type { RefundBody } from "../../api/site-flows";
import { settlementCurrency } from "../order-model";
import { refundAmountText, refundBody, refundRule } from "../order-requests";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useDialogCheck, type OrderDialogProps } from "./use-dialog-check";

export type RefundDialogProps = OrderDialogProps<RefundBody>;

export function RefundDialog(props: RefundDialogProps) {
  const { order } = props;
  const [amount, setAmount] = useState("");
  const [reason, setReason] = useState("");
  const frame = useDialogCheck(
    props,
    () => {
      setAmount(refundAmountText(order.total));
      setReason("");
    },
    () => refundBody(amount, reason, order.total),
  );

  return (
    <ConfirmDialog {...frame} title="退款" confirmLabel="确认退款" confirmColor="danger" wide testId="refund-dialog">
      <p className="text-sm">
        订单总额：<span className="font-semibold">{formatMoney(order.total, order.currency_code)}</span>
      </p>
      <NumberInput
        label="退款金额"
        mustHoldNumber
        rule={refundRule(order.total)}
        value={amount}
        onValueChange={setAmount}
        endContent={<span className="text-sm text-default-500">{settlementCurrency(order.currency_code)}</span>}
        data-testid="refund-amount-input"
      />
      <Input label="退款原因（可选）" placeholder="客户申请退款" value={reason} onValueChange={setReason} data-testid="refund-reason-input" />
    </ConfirmDialog>
  );
}
