// The card in the middle of the assistant's background that every runtime state screen uses.

import type { ReactNode } from "react";
import { useStyleSlot } from "../host/host-context";

export const SPACE_BACKGROUND =
  "bg-linear-to-br from-sky-50 via-white to-indigo-50 dark:from-slate-950 dark:via-slate-900 dark:to-indigo-950";

export interface StateScreenProps {
  icon: ReactNode;
  title: string;
  message: ReactNode;
  detail?: ReactNode;
  action?: ReactNode;
  testId: string;
}

export function StateScreen({ icon, title, message, detail, action, testId }: StateScreenProps) {
  const slot = useStyleSlot();
  return (
    <div className={`flex h-full min-h-0 w-full items-center justify-center overflow-auto p-6 ${slot("spaceShell", SPACE_BACKGROUND)}`}>
      <div
        data-testid={testId}
        className={slot(
          "stateShell",
          "flex w-full max-w-lg flex-col items-center gap-3 rounded-2xl border border-divider bg-content1/90 p-8 text-center shadow-lg backdrop-blur",
        )}
      >
        <div className="text-primary">{icon}</div>
        <h2 className={`text-lg font-semibold ${slot("textPrimary", "text-foreground")}`}>{title}</h2>
        <div className={`text-sm break-words ${slot("textMuted", "text-default-600")}`} data-testid="state-message">
          {message}
        </div>
        {detail}
        {action}
      </div>
    </div>
  );
}
