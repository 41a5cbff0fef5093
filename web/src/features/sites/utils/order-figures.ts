// Figures the dashboard and the overview show of the orders in a reply.

import type { OrderSummary } from "../api/site-records";
import { formatMoney } from "../../../lib/format/money";

const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 });

/** "$" and the sum of the totals in whole units, with the user's locale grouping: 123456 + 50 gives "$1,235.06". */
export function gmvText(orders: OrderSummary[]): string {
  const minor = orders.reduce((sum, order) => sum + order.total, 0);
  return `$${grouped.format(minor / 100)}`;
}

/** An order total in dollars with two decimals: 50 gives "$0.50". */
export function dollars(total: number): string {
  return formatMoney(total, "USD");
}
