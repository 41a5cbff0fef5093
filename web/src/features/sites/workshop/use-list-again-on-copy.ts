// The console's lists are asked for again when its language changes (a shown list keeps
// its entries, and the view its choices, until the new answer is there).

import type { UseQueryResult } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import type { WorkshopCopy } from "./workshop-copy";

export function useListAgainOnCopy(copy: WorkshopCopy, list: UseQueryResult<unknown>): void {
  const shownWith = useRef(copy);
  const refetch = useRef(list.refetch);
  refetch.current = list.refetch;
  useEffect(() => {
    if (shownWith.current === copy) return;
    shownWith.current = copy;
    void refetch.current();
  }, [copy]);
}
