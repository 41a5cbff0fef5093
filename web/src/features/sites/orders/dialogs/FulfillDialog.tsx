import { Input } from "@heroui/react";
import { useState } from "react";
import type { FulfillBody } from "../../api/site-api";
import { allItemsChosen, fulfillmentBody, type ItemChoice } from "../order-requests";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ItemChoiceList } from "./ItemChoiceList";
import { useDialogCheck, type OrderDialogProps } from "./use-dialog-check";

export type FulfillDialogProps = OrderDialogProps<FulfillBody>;

export function FulfillDialog(props: FulfillDialogProps) {
  const { order } = props;
  const [choices, setChoices] = useState<Record<string, ItemChoice>>({});
  const [tracking, setTracking] = useState("");
  const [carrier, setCarrier] = useState("");
  const frame = useDialogCheck(
    props,
    () => {
      setChoices(allItemsChosen(order.items));
      setTracking("");
      setCarrier("");
    },
    () => fulfillmentBody(order.items, choices, tracking, carrier),
  );

  return (
    <ConfirmDialog {...frame} confirmColor="primary" title="发货" confirmLabel="确认发货" wide testId="fulfill-dialog">
      <ItemChoiceList items={order.items} currency={order.currency_code} choices={choices} onChange={setChoices} />
      <Input label="物流单号（可选）" placeholder="SF1234567890" value={tracking} onValueChange={setTracking} data-testid="fulfill-tracking-input" />
      <Input label="承运商（可选）" placeholder="顺丰速运" value={carrier} onValueChange={setCarrier} data-testid="fulfill-carrier-input" />
    </ConfirmDialog>
  );
}
