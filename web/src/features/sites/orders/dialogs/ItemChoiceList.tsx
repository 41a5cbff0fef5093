import { Checkbox } from "@heroui/react";
import { formatMoney } from "../../../../lib/format/money";
import { itemQuantityRule, type OrderItem } from "../order-model";
import type { ItemChoice } from "../order-requests";
import { LongText } from "../../components/LongText";
import { NumberInput } from "../../components/NumberInput";

export interface ItemChoiceListProps {
  items: OrderItem[];
  currency: string;
  choices: Record<string, ItemChoice>;
  onChange(choices: Record<string, ItemChoice>): void;
}

/** The order's line items, each with a tick box and a quantity from 1 to its quantity, kept as typed. */
export function ItemChoiceList({ items, currency, choices, onChange }: ItemChoiceListProps) {
  const set = (id: string, change: Partial<ItemChoice>) => onChange({ ...choices, [id]: { ...choices[id], ...change } });
  return (
    <ul className="flex flex-col gap-2">
      {items.map((item) => {
        const choice = choices[item.id] ?? { ticked: false, quantity: "1" };
        return (
          <li key={item.id} className="flex items-center gap-3 rounded-lg border border-divider px-3 py-2" data-testid="order-item-choice">
            <Checkbox isSelected={choice.ticked} onValueChange={(ticked) => set(item.id, { ticked })} aria-label={item.title || item.id} />
            <div className="min-w-0 flex-1">
              <LongText text={item.title || "—"} className="text-sm font-medium" />
              <LongText
                text={`${item.variant_title ? `${item.variant_title} · ` : ""}x${item.quantity} · ${formatMoney(item.total, currency)}`}
                className="text-xs text-default-500"
              />
            </div>
            <NumberInput
              size="sm"
              className="w-28"
              aria-label={`「${item.title || item.id}」的数量`}
              inputMode="numeric"
              mustHoldNumber
              rule={itemQuantityRule(item.quantity)}
              isDisabled={!choice.ticked}
              value={choice.quantity}
              onValueChange={(text) => set(item.id, { quantity: text })}
              data-testid="order-item-quantity"
            />
          </li>
        );
      })}
    </ul>
  );
}
