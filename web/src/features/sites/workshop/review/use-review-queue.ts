// One review queue: its templates from the per-status lists, the selection and its detail.

import { useCallback, useEffect, useRef, useState } from "react";
import { queueStatuses, type QueueKey } from "../pipeline";
import { joinQueue } from "../review-rules";
import { workshopApi } from "../workshop-api";
import type { WorkshopDetail, WorkshopTemplate } from "../workshop-types";

export const QUEUE_LIMIT = 100;

export function useReviewQueue(siteId: string, queue: QueueKey, uiLanguage: string) {
  const [templates, setTemplates] = useState<WorkshopTemplate[]>([]);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState(false);
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [detail, setDetail] = useState<WorkshopDetail | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [actionError, setActionError] = useState(false);
  const mounted = useRef(true);
  const detailRequest = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError(false);
    try {
      const lists = await Promise.all(
        queueStatuses[queue].map((status) => workshopApi.listTemplates(siteId, { status, limit: QUEUE_LIMIT })),
      );
      if (!mounted.current) return;
      const joined = joinQueue(
        lists.map((list) => list.items),
        queue,
      );
      setTemplates(joined);
      setSelectedKey((current) =>
        current !== null && joined.some((t) => String(t.page_id) === current) ? current : joined.length > 0 ? String(joined[0].page_id) : null,
      );
    } catch {
      if (mounted.current) setLoadError(true);
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [siteId, queue]);

  useEffect(() => {
    void load();
  }, [load, uiLanguage]);

  // The selection's detail; a reply for an older selection is dropped.
  useEffect(() => {
    const request = (detailRequest.current += 1);
    setDetail(null);
    if (selectedKey === null) return;
    workshopApi.getTemplate(siteId, selectedKey).then(
      (reply) => {
        if (mounted.current && request === detailRequest.current) setDetail(reply);
      },
      () => {
        /* a failed detail leaves the detail empty */
      },
    );
  }, [siteId, selectedKey]);

  /** Runs a review action; success reloads the queue, failure shows the action error. */
  const act = async (name: string, run: () => Promise<unknown>) => {
    setBusy(name);
    setActionError(false);
    try {
      await run();
      if (mounted.current) await load();
      return true;
    } catch {
      if (mounted.current) setActionError(true);
      return false;
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const selected = templates.find((t) => String(t.page_id) === selectedKey) ?? null;
  return { templates, loading, loadError, load, selectedKey, setSelectedKey, selected, detail, busy, actionError, act };
}

export type ReviewQueueModel = ReturnType<typeof useReviewQueue>;
