import { Button, Chip } from "@heroui/react";
import { formatMoney } from "../../../lib/format/money";
import { LoadFailure } from "../components/LoadFailure";
import { LongText } from "../components/LongText";
import { OrderStatusChip } from "../components/OrderStatusChip";
import {
  ACTION_LABELS,
  customerName,
  customerTag,
  destinationText,
  displayStatus,
  fullDate,
  orderActions,
  orderNumber,
  returnStatusLook,
  settlementCurrency,
  timelinePosition,
  type OrderAction,
  type OrderRecord,
  type ReturnRecord,
} from "./order-model";
import { OrderTimeline } from "./OrderTimeline";

export interface OrderDetailPanelProps {
  order: OrderRecord;
  returns: ReturnRecord[];
  /** The returns could not be fetched: shown with a way to fetch them again. */
  returnsError?: unknown;
  onReloadReturns?(): void;
  actionError: string;
  busy: boolean;
  onCapture(): void;
  onFulfill(): void;
  onComplete(): void;
  onCancel(): void;
  onReturn(): void;
  onRefund(): void;
  onReceive(record: ReturnRecord): void;
}

function Heading({ children }: { children: string }) {
  return <h3 className="text-xs font-semibold uppercase tracking-wide text-default-500">{children}</h3>;
}

/** One order: its head, customer, timeline, items, destination, returns and the actions its state offers. */
export function OrderDetailPanel(props: OrderDetailPanelProps) {
  const { order, returns, returnsError, actionError, busy } = props;
  const status = displayStatus(order);
  const name = customerName(order);
  const tag = customerTag(order.email);
  const handlers: Record<OrderAction, () => void> = {
    capture: props.onCapture,
    fulfill: props.onFulfill,
    complete: props.onComplete,
    cancel: props.onCancel,
    return: props.onReturn,
    refund: props.onRefund,
  };
  const actions = orderActions(order);

  return (
    <div className="flex flex-col gap-5" data-testid="order-detail" data-order-id={order.id}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <p className="font-mono text-sm text-default-500">{orderNumber(order.display_id)}</p>
          <p className="text-2xl font-semibold" data-testid="order-detail-total">
            {formatMoney(order.total, order.currency_code)}
          </p>
        </div>
        <div className="flex flex-col items-end gap-1">
          <OrderStatusChip status={status} />
          <span className="text-xs text-default-500">{fullDate(order.created_at)}</span>
        </div>
      </div>

      <div className="flex items-center gap-3">
        <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-primary/15 font-semibold text-primary">
          {name.charAt(0).toUpperCase()}
        </span>
        <div className="min-w-0">
          <LongText text={name} className="font-medium" />
          <p className="flex gap-2 text-xs text-default-500">
            <LongText text={order.email || "—"} />
            {tag && <span className="shrink-0 font-mono text-default-400">{tag}</span>}
          </p>
        </div>
      </div>

      <section className="flex flex-col gap-3">
        <Heading>状态机时间线</Heading>
        {status === "canceled" ? (
          <p className="text-sm text-danger" data-testid="order-canceled">
            订单已取消
          </p>
        ) : (
          <OrderTimeline position={timelinePosition(status)} />
        )}
      </section>

      <section className="flex flex-col gap-2">
        <Heading>商品明细</Heading>
        {order.items.length === 0 ? (
          <p className="text-sm text-default-400">—</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {order.items.map((item, index) => (
              <li key={item.id || index} className="flex items-center justify-between gap-3 text-sm">
                <LongText text={`${item.title || "—"} ${item.variant_title ? `${item.variant_title} · ` : ""}x${item.quantity}`} lines={2}>
                  <span className="font-medium">{item.title || "—"}</span>
                  <span className="ml-2 text-default-500">
                    {item.variant_title ? `${item.variant_title} · ` : ""}x{item.quantity}
                  </span>
                </LongText>
                <span className="shrink-0">{formatMoney(item.total, order.currency_code)}</span>
              </li>
            ))}
          </ul>
        )}
        <div className="flex justify-between border-t border-divider pt-2 text-sm font-semibold">
          <span>合计</span>
          <span>{formatMoney(order.total, order.currency_code)}</span>
        </div>
      </section>

      <section className="flex flex-col gap-2">
        <Heading>跨境信息</Heading>
        <dl className="grid grid-cols-2 gap-2 text-sm">
          <div>
            <dt className="text-xs text-default-500">收货地区</dt>
            <dd data-testid="order-destination">{destinationText(order.shipping_address?.country_code)}</dd>
          </div>
          <div>
            <dt className="text-xs text-default-500">结算币种</dt>
            <dd>{settlementCurrency(order.currency_code)}</dd>
          </div>
        </dl>
      </section>

      {returnsError !== undefined && returnsError !== null && (
        <section className="flex flex-col gap-2">
          <Heading>退货单</Heading>
          <LoadFailure error={returnsError} onRetry={() => props.onReloadReturns?.()} inline />
        </section>
      )}
      {returns.length > 0 && (
        <section className="flex flex-col gap-2" data-testid="order-returns">
          <Heading>退货单</Heading>
          <ul className="flex flex-col gap-2">
            {returns.map((record) => {
              const look = returnStatusLook(record.status);
              return (
                <li key={record.id} className="flex items-center justify-between gap-2 rounded-lg border border-divider px-3 py-2" data-testid="order-return">
                  <span className="font-mono text-sm">{record.id.slice(-8)}</span>
                  <span className="flex items-center gap-2">
                    <Chip size="sm" variant="flat" color={look.color}>
                      {look.label}
                    </Chip>
                    {record.status === "requested" && (
                      <Button size="sm" color="primary" variant="flat" isLoading={busy} onPress={() => props.onReceive(record)} data-testid="return-receive-btn">
                        确认收货
                      </Button>
                    )}
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      )}

      {actionError && (
        <p className="text-sm text-danger" role="alert" data-testid="order-action-error">
          {actionError}
        </p>
      )}
      {actions.length > 0 && (
        <div className="flex flex-wrap gap-2" data-testid="order-actions">
          {actions.map((action) => (
            <Button
              key={action}
              size="sm"
              color={action === "cancel" || action === "refund" ? "danger" : "primary"}
              variant={action === "capture" || action === "fulfill" || action === "complete" ? "solid" : "flat"}
              isDisabled={busy}
              onPress={handlers[action]}
              data-testid={`order-action-${action}`}
            >
              {ACTION_LABELS[action]}
            </Button>
          ))}
        </div>
      )}
    </div>
  );
}
