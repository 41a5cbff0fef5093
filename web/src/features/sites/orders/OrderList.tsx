import { Listbox, ListboxItem } from "@heroui/react";
import { formatMoney } from "../../../lib/format/money";
import { LongText } from "../components/LongText";
import { OrderStatusChip } from "../components/OrderStatusChip";
import { customerName, customerTag, displayStatus, itemCountText, monthDay, orderNumber, type OrderRecord } from "./order-model";

export interface OrderListProps {
  orders: OrderRecord[];
  selectedId: string | null;
  onOpen(orderId: string): void;
}

/** The rows of one page; the open order's row is highlighted. */
export function OrderList({ orders, selectedId, onOpen }: OrderListProps) {
  if (orders.length === 0) return <p className="py-10 text-center text-sm text-default-500">暂无订单</p>;
  return (
    <Listbox aria-label="订单列表" onAction={(key) => onOpen(String(key))} variant="flat" data-testid="order-list">
      {orders.map((order) => {
        const tag = customerTag(order.email);
        const open = order.id === selectedId;
        return (
          <ListboxItem
            key={order.id}
            textValue={orderNumber(order.display_id)}
            className={open ? "bg-primary/10" : ""}
            data-testid="order-row"
            data-open={open}
          >
            <div className="flex items-center gap-3 py-1">
              <div className="min-w-0 flex-1">
                <p className="flex items-center gap-2 text-sm">
                  <span className="font-mono font-medium">{orderNumber(order.display_id)}</span>
                  {tag && <span className="font-mono text-xs text-default-400">{tag}</span>}
                </p>
                <LongText text={customerName(order)} className="text-xs text-default-500" />
              </div>
              <div className="flex shrink-0 flex-col items-end gap-1">
                <span className="text-sm font-semibold">{formatMoney(order.total, order.currency_code)}</span>
                <span className="text-xs text-default-500">
                  {itemCountText(order.items)} · {monthDay(order.created_at)}
                </span>
              </div>
              <div className="w-16 shrink-0 text-right">
                <OrderStatusChip status={displayStatus(order)} />
              </div>
            </div>
          </ListboxItem>
        );
      })}
    </Listbox>
  );
}
