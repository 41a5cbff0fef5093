import type { ReactNode } from "react";

/** One line of a short order list: the order's text at the left, its amount at the right. */
export function RecentOrderRow({ children, amount, below }: { children: ReactNode; amount?: ReactNode; below?: ReactNode }) {
  return (
    <li className="flex items-start justify-between gap-3 py-2.5" data-testid="recent-order">
      <div className="min-w-0">
        <p className="truncate text-sm text-foreground">{children}</p>
        {below ? <p className="text-xs text-default-400">{below}</p> : null}
      </div>
      {amount ? <span className="stat-number shrink-0 text-sm">{amount}</span> : null}
    </li>
  );
}
