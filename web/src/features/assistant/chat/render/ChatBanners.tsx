// The compaction and model-fallback banners above the messages.

import { NOTICE_CHARS, shortText } from "../../gateway-text/text-bounds";
import { useStyleSlot } from "../../host/host-context";
import type { CompactionStatus, FallbackStatus } from "../model/types";
import { useChat } from "../state/chat-ops";

const COMPACTION_TEXT: Record<CompactionStatus["phase"], string> = {
  active: "正在压缩上下文以释放 token…",
  retrying: "压缩完成，正在重试本轮…",
  complete: "上下文已压缩",
};

/** The banner's line; the models' names as the gateway gave them, each cut on its line. */
export function fallbackText(status: FallbackStatus): string {
  const selected = shortText(status.selected);
  return status.phase === "cleared" ? `已恢复主模型 ${selected}` : `主模型 ${selected} 不可用，已切到 ${shortText(status.active)}`;
}

export function ChatBanners() {
  const slot = useStyleSlot();
  const compaction = useChat((s) => s.compaction);
  const fallback = useChat((s) => s.fallback);
  const banner = "mx-3 mt-2 rounded-lg border px-3 py-2 text-sm";
  return (
    <>
      {compaction && (
        <div role="status" data-testid="compaction-banner" className={slot("statusBanner", `${banner} flex items-center gap-2 border-primary-200 bg-primary-50 text-primary-700`)}>
          {compaction.phase === "active" && <span className="h-2 w-2 animate-pulse rounded-full bg-primary" />}
          {COMPACTION_TEXT[compaction.phase]}
        </div>
      )}
      {fallback && (
        <div role="status" data-testid="fallback-banner" className={slot("statusBanner", `${banner} border-warning-200 bg-warning-50 text-warning-800`)}>
          <div>{fallbackText(fallback)}</div>
          {fallback.reason && <div className="text-xs opacity-80">{shortText(fallback.reason, NOTICE_CHARS)}</div>}
          {fallback.attempts.length > 0 && (
            <ul className="mt-1 list-disc pl-5 text-xs opacity-80">
              {fallback.attempts.slice(0, 3).map((attempt, i) => (
                <li key={i}>{shortText(attempt, NOTICE_CHARS)}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </>
  );
}
