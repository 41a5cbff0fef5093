// The offline queue in the composer: the waiting count and the box of messages
// that failed five times, with retry, discard and clear.

import { Button, Chip } from "@heroui/react";
import { RotateCcw, X } from "lucide-react";
import { useOpenclawTexts } from "../i18n";
import type { OfflineSendQueue, QueueView } from "./offline-queue";

const SHOWN = 3;

export function QueueBadge({ view }: { view: QueueView }) {
  const t = useOpenclawTexts();
  if (view.pendingCount <= 0) return null;
  return (
    <Chip size="sm" color="warning" variant="flat" data-testid="queue-badge">
      {t("input.queue_pending", "离线队列 {{count}}", { count: view.pendingCount })}
    </Chip>
  );
}

export function DeadLetterBox({ view, queue }: { view: QueueView; queue: OfflineSendQueue }) {
  const letters = view.deadLetters;
  if (letters.length === 0) return null;
  return (
    <div className="mx-3 mb-2 rounded-lg border border-danger-200 bg-danger-50 px-3 py-2 text-sm" data-testid="dead-letters" role="region" aria-label="发送失败的消息">
      <div className="flex items-center gap-2">
        <span className="font-medium text-danger">{letters.length} 条消息发送失败(已重试 5 次)</span>
        <Button size="sm" variant="light" color="danger" className="ml-auto" title="全部丢弃" onPress={() => queue.clearDeadLetters()}>
          清空
        </Button>
      </div>
      <ul className="mt-1 flex flex-col gap-1">
        {letters.slice(0, SHOWN).map((letter) => (
          <li key={letter.id} className="flex items-center gap-2" data-testid="dead-letter">
            <span className="min-w-0 flex-1 truncate" title={letter.lastErrorMessage}>
              {letter.message}
            </span>
            <Button size="sm" variant="flat" startContent={<RotateCcw size={12} />} onPress={() => queue.retryDeadLetter(letter.id)}>
              重试
            </Button>
            <Button size="sm" variant="light" isIconOnly title="丢弃" aria-label="丢弃" onPress={() => queue.discardDeadLetter(letter.id)}>
              <X size={14} />
            </Button>
          </li>
        ))}
      </ul>
      {letters.length > SHOWN && <div className="mt-1 text-xs text-default-500">…还有 {letters.length - SHOWN} 条</div>}
    </div>
  );
}

