import { Button } from "@heroui/react";
import { ArrowClockwise, WarningCircle } from "@phosphor-icons/react";
import { errorText } from "../../../lib/errors/error-text";

export const LOAD_FAILED = "加载失败";
export const RELOAD = "重新加载";

export interface LoadFailureProps {
  /** The load's failure: its message is shown, else `fallback`. */
  error: unknown;
  fallback?: string;
  /** What failed to load, where a page loads several things: "营销活动" reads "营销活动加载失败：<message>". */
  subject?: string;
  /** Fixed words for the failure, whatever the error says (a view with copy of its own). */
  failureText?: string;
  onRetry: () => void;
  /** The button's label: "重新加载" unless the view has copy of its own. */
  retryLabel?: string;
  /** While the retry runs. */
  retrying?: boolean;
  /** A line above content that is still shown, instead of a block of its own. */
  inline?: boolean;
}

/** A load that failed: what went wrong and a way to load again, never an empty list. */
export function LoadFailure({ error, fallback = LOAD_FAILED, subject, failureText, onRetry, retryLabel = RELOAD, retrying = false, inline = false }: LoadFailureProps) {
  const message = errorText(error, subject ? "" : fallback);
  const text = failureText ?? (subject ? `${subject}${LOAD_FAILED}${message ? `：${message}` : ""}` : message);
  return (
    <div
      role="alert"
      data-testid="load-failure"
      className={
        inline
          ? "flex flex-wrap items-center gap-2 rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger"
          : "flex flex-col items-center gap-3 px-4 py-12 text-center text-sm text-danger"
      }
    >
      <span className="flex items-center gap-2">
        <WarningCircle size={inline ? 16 : 22} aria-hidden className="shrink-0" />
        <span data-testid="load-failure-text">{text}</span>
      </span>
      <Button
        size="sm"
        variant="flat"
        color="danger"
        startContent={retrying ? null : <ArrowClockwise size={14} aria-hidden />}
        isLoading={retrying}
        onPress={onRetry}
        data-testid="load-retry"
      >
        {retryLabel}
      </Button>
    </div>
  );
}
