import { NumberInput } from "../../components/NumberInput";
import type { PriceColumn } from "../pricing/price-columns";
import { PRICE_RULE, type PriceMap } from "../pricing/price-map";

/** One price input of a price column, in whole currency units. */
export function PriceInput({
  column,
  prices,
  onChange,
  disabled,
  withLabel = false,
}: {
  column: PriceColumn;
  prices: PriceMap;
  onChange: (prices: PriceMap) => void;
  disabled?: boolean;
  withLabel?: boolean;
}) {
  return (
    <NumberInput
      size="sm"
      aria-label={column.label}
      label={withLabel ? column.label : undefined}
      rule={PRICE_RULE}
      value={prices[column.key] ?? ""}
      onValueChange={(text) => onChange({ ...prices, [column.key]: text })}
      isDisabled={disabled}
      className="min-w-[96px]"
      data-testid={`price-${column.key}`}
    />
  );
}
