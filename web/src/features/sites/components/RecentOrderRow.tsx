import type { ReactNode } from "react";
import { LongText } from "./LongText";

/** One line of a short order list: the order's text at the left (cut to the line), its amount at the right. */
export function RecentOrderRow({ text, amount, below }: { text: string; amount?: ReactNode; below?: ReactNode }) {
  return (
    <li className="flex items-start justify-between gap-3 py-2.5" data-testid="recent-order">
      <div className="min-w-0">
        <LongText text={text} className="text-sm text-foreground" />
        {below ? <p className="text-xs text-default-400">{below}</p> : null}
      </div>
      {amount ? <span className="stat-number shrink-0 text-sm">{amount}</span> : null}
    </li>
  );
}
