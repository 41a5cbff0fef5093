// The editable cells of a variant row: SKU, one price per column, and the inventory switch,
// which stays in view at the table's right edge while the price columns scroll.

import { Input, Switch } from "@heroui/react";
import { CellText } from "../../components/LongText";
import { PINNED_LAST_CELL } from "../../components/sticky-columns";
import type { PriceColumn } from "../pricing/price-columns";
import type { PriceMap } from "../pricing/price-map";
import { PriceInput } from "./PriceInput";

export interface VariantCellFields {
  sku: string;
  prices: PriceMap;
  manage_inventory: boolean;
}

export function VariantHeadCells({ columns }: { columns: PriceColumn[] }) {
  return (
    <>
      <th className="px-3 py-2">SKU</th>
      {columns.map((column) => (
        <th key={column.key} className="px-3 py-2">
          <CellText text={column.label} />
        </th>
      ))}
      <th className={`px-3 py-2 ${PINNED_LAST_CELL} bg-default-100`}>库存</th>
    </>
  );
}

export function VariantCells({
  variant,
  columns,
  onChange,
}: {
  variant: VariantCellFields;
  columns: PriceColumn[];
  onChange: (patch: Partial<VariantCellFields>) => void;
}) {
  return (
    <>
      <td className="px-3 py-2">
        <Input size="sm" aria-label="SKU" value={variant.sku} onValueChange={(sku) => onChange({ sku })} className="min-w-[120px]" />
      </td>
      {columns.map((column) => (
        <td key={column.key} className="px-3 py-2">
          <PriceInput column={column} prices={variant.prices} onChange={(prices) => onChange({ prices })} />
        </td>
      ))}
      <td className={`px-3 py-2 ${PINNED_LAST_CELL} bg-content1`}>
        <Switch size="sm" aria-label="库存" isSelected={variant.manage_inventory} onValueChange={(manage_inventory) => onChange({ manage_inventory })} />
      </td>
    </>
  );
}
