import { Select, SelectItem } from "@heroui/react";
import { useEffect, useState } from "react";
import type { ReturnRequestItem } from "../../api/site-flows";
import type { OrderRecord, ReturnReason } from "../order-model";
import { noItemsChosen, returnRequestItems, type ItemChoice } from "../order-requests";
import { ActionDialog } from "./ActionDialog";
import { ItemChoiceList } from "./ItemChoiceList";

export interface ReturnDialogProps {
  order: OrderRecord;
  /** Null while the dialog is closed; the reasons fetched for this opening otherwise. */
  reasons: ReturnReason[] | null;
  busy: boolean;
  actionError: string;
  onClose(): void;
  onSubmit(items: ReturnRequestItem[]): void;
}

export function ReturnDialog({ order, reasons, busy, actionError, onClose, onSubmit }: ReturnDialogProps) {
  const isOpen = reasons !== null;
  const [choices, setChoices] = useState<Record<string, ItemChoice>>({});
  const [reasonId, setReasonId] = useState("");
  const [check, setCheck] = useState("");

  useEffect(() => {
    if (!isOpen) return;
    setChoices(noItemsChosen(order.items));
    setReasonId("");
    setCheck("");
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const confirm = () => {
    const items = returnRequestItems(order.items, choices, reasonId);
    setCheck(items.ok ? "" : items.error);
    if (items.ok) onSubmit(items.value);
  };

  return (
    <ActionDialog
      title="退货申请"
      isOpen={isOpen}
      onClose={onClose}
      error={check || actionError}
      busy={busy}
      confirmLabel="提交退货申请"
      onConfirm={confirm}
      testId="return-dialog"
    >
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
    </ActionDialog>
  );
}
