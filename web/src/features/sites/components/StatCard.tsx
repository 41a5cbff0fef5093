import type { ReactNode } from "react";

export type StatAccent = "brand" | "green" | "amber" | "rose" | "slate";

export interface StatCardProps {
  label: ReactNode;
  value: ReactNode;
  /** A change text; no change line when empty. */
  delta?: string;
  trend?: "up" | "down" | string;
  accent?: StatAccent;
}

function ChangeLine({ delta, trend }: { delta: string; trend?: string }) {
  if (trend === "up") return <p className="text-xs font-medium text-success">▲ {delta}</p>;
  if (trend === "down") return <p className="text-xs font-medium text-danger">▼ {delta}</p>;
  return <p className="text-xs text-default-400"> {delta}</p>;
}

/** One figure with its label, on a card with the accent's bar at its left edge. */
export function StatCard({ label, value, delta, trend, accent = "brand" }: StatCardProps) {
  return (
    <div
      data-testid="stat-card"
      className={`stat-card stat-card-${accent} flex flex-col gap-1 rounded-xl border border-divider bg-content1 py-4 pl-6 pr-4 shadow-sm`}
    >
      <p className="text-sm text-default-500">{label}</p>
      <p className="stat-number text-2xl text-foreground">{value}</p>
      {delta ? <ChangeLine delta={delta} trend={trend} /> : null}
    </div>
  );
}
