// One review queue: its templates from the per-status lists, the selection and its detail.

import { useState } from "react";
import { useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { queueStatuses, type QueueKey } from "../pipeline";
import { joinQueue } from "../review-rules";
import { useWorkshopAction } from "../use-workshop-action";
import { workshopApi } from "../workshop-api";
import type { WorkshopTemplate } from "../workshop-types";

export const QUEUE_LIMIT = 100;

/** A queue's list, and the chosen template's record: loads apart, so an action loads the list again without the record. */
const QUEUE = ["workshop", "queue"] as const;
const QUEUE_TEMPLATE = ["workshop", "queue-template"] as const;

/** The queue's templates: one list per status it gathers, asked for together in the queue's order. */
async function loadQueue(siteId: string, queue: QueueKey): Promise<WorkshopTemplate[]> {
  const lists = await Promise.all(queueStatuses[queue].map((status) => workshopApi.listTemplates(siteId, { status, limit: QUEUE_LIMIT })));
  return joinQueue(
    lists.map((list) => list.items),
    queue,
  );
}

/** The selection after a new answer: the chosen template while the queue still holds it, else the first one. */
function keepOrFirst(current: string | null, templates: WorkshopTemplate[]): string | null {
  if (current !== null && templates.some((t) => String(t.page_id) === current)) return current;
  return templates.length > 0 ? String(templates[0].page_id) : null;
}

export function useReviewQueue(siteId: string, queue: QueueKey) {
  const list = useSiteQuery({ key: [...QUEUE, queue], load: () => loadQueue(siteId, queue) });
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  // Each new answer of the list settles the selection once, before it is drawn; the
  // operator's choice stands until the next answer.
  const [settledFor, setSettledFor] = useState<WorkshopTemplate[] | undefined>(undefined);
  if (list.data !== settledFor) {
    setSettledFor(list.data);
    if (list.data !== undefined) setSelectedKey(keepOrFirst(selectedKey, list.data));
  }
  // The selection's record; the reply for an earlier selection lands under its own key and is not shown.
  const detail = useSiteQuery({
    key: [...QUEUE_TEMPLATE, queue, selectedKey],
    enabled: selectedKey !== null,
    load: () => workshopApi.getTemplate(siteId, selectedKey as string),
  });
  const { invalidate } = useSiteCache();
  // A review action's success loads the queue again.
  const { busy, actionError, act } = useWorkshopAction(() => invalidate([...QUEUE, queue]));

  const templates = list.data ?? [];
  const selected = templates.find((t) => String(t.page_id) === selectedKey) ?? null;
  return { list, selectedKey, setSelectedKey, selected, detail, busy, actionError, act };
}

export type ReviewQueueModel = ReturnType<typeof useReviewQueue>;
