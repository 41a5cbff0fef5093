import { Select, SelectItem } from "@heroui/react";
import { useState } from "react";
import type { ReturnRequestItem } from "../../api/site-flows";
import type { ReturnReason } from "../order-model";
import { noItemsChosen, returnRequestItems, type ItemChoice } from "../order-requests";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ItemChoiceList } from "./ItemChoiceList";
import { useDialogCheck, type OrderDialogProps } from "./use-dialog-check";

export interface ReturnDialogProps extends Omit<OrderDialogProps<ReturnRequestItem[]>, "isOpen"> {
  /** Null while the dialog is closed; the reasons fetched for this opening otherwise. */
  reasons: ReturnReason[] | null;
}

export function ReturnDialog({ reasons, ...props }: ReturnDialogProps) {
  const { order } = props;
  const [choices, setChoices] = useState<Record<string, ItemChoice>>({});
  const [reasonId, setReasonId] = useState("");
  const frame = useDialogCheck(
    { ...props, isOpen: reasons !== null },
    () => {
      setChoices(noItemsChosen(order.items));
      setReasonId("");
    },
    () => returnRequestItems(order.items, choices, reasonId),
  );

  return (
    <ConfirmDialog {...frame} confirmColor="primary" title="退货申请" confirmLabel="提交退货申请" wide testId="return-dialog">
      <p className="text-sm text-default-500">选择需要退回的商品(仅限已发货商品);确认收货后自动回收库存。</p>
      <ItemChoiceList items={order.items} currency={order.currency_code} choices={choices} onChange={setChoices} />
      {reasons && reasons.length > 0 && (
        <Select
          aria-label="退货原因"
          placeholder="退货原因(可选)"
          selectedKeys={reasonId ? [reasonId] : []}
          onSelectionChange={(keys) => setReasonId(keys === "all" ? "" : String([...keys][0] ?? ""))}
          data-testid="return-reason-select"
        >
          {reasons.map((reason) => (
            <SelectItem key={reason.id}>{reason.label}</SelectItem>
          ))}
        </Select>
      )}
    </ConfirmDialog>
  );
}
