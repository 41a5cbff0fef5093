import { WarningCircle } from "@phosphor-icons/react";
import type { ReactNode } from "react";

/** A titled warning of what customers cannot do yet. */
export function WarningBox({ title, children, action }: { title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <div className="flex items-start gap-3 rounded-xl border border-warning-200 bg-warning-50 p-4" role="status">
      <WarningCircle size={20} className="mt-0.5 shrink-0 text-warning-600" aria-hidden />
      <div className="flex flex-1 flex-col gap-2">
        <p className="font-semibold text-warning-800">{title}</p>
        <p className="text-sm text-warning-700">{children}</p>
        {action}
      </div>
    </div>
  );
}
