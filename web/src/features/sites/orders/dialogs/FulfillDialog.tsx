import { Input } from "@heroui/react";
import { useEffect, useState } from "react";
import type { FulfillBody } from "../../api/site-api";
import type { OrderRecord } from "../order-model";
import { allItemsChosen, fulfillmentBody, type ItemChoice } from "../order-requests";
import { ActionDialog } from "./ActionDialog";
import { ItemChoiceList } from "./ItemChoiceList";

export interface FulfillDialogProps {
  order: OrderRecord;
  isOpen: boolean;
  busy: boolean;
  actionError: string;
  onClose(): void;
  onSubmit(body: FulfillBody): void;
}

export function FulfillDialog({ order, isOpen, busy, actionError, onClose, onSubmit }: FulfillDialogProps) {
  const [choices, setChoices] = useState<Record<string, ItemChoice>>({});
  const [tracking, setTracking] = useState("");
  const [carrier, setCarrier] = useState("");
  const [check, setCheck] = useState("");

  useEffect(() => {
    if (!isOpen) return;
    setChoices(allItemsChosen(order.items));
    setTracking("");
    setCarrier("");
    setCheck("");
    // Opening starts afresh from the order as it is then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  const confirm = () => {
    const body = fulfillmentBody(order.items, choices, tracking, carrier);
    setCheck(body.ok ? "" : body.error);
    if (body.ok) onSubmit(body.value);
  };

  return (
    <ActionDialog
      title="发货"
      isOpen={isOpen}
      onClose={onClose}
      error={check || actionError}
      busy={busy}
      confirmLabel="确认发货"
      onConfirm={confirm}
      testId="fulfill-dialog"
    >
      <ItemChoiceList items={order.items} currency={order.currency_code} choices={choices} onChange={setChoices} />
      <Input label="物流单号（可选）" placeholder="SF1234567890" value={tracking} onValueChange={setTracking} data-testid="fulfill-tracking-input" />
      <Input label="承运商（可选）" placeholder="顺丰速运" value={carrier} onValueChange={setCarrier} data-testid="fulfill-carrier-input" />
    </ActionDialog>
  );
}
