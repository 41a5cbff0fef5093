// The page control of a list the site service answers a page at a time: "上一页", the page shown
// as "第 n / m 页", "下一页". Shown while the list has more than one page, or while a page past the
// first is shown (so the way back is never taken away).

import { Button } from "@heroui/react";
import { pagesOf } from "../utils/list-count";

export interface ListPagerProps {
  /** The page shown, from 0. */
  page: number;
  /** The service's count of all rows. */
  count: number;
  size: number;
  /** A page is on its way: both buttons wait. */
  busy: boolean;
  onPage(page: number): void;
  testId: string;
}

export function ListPager({ page, count, size, busy, onPage, testId }: ListPagerProps) {
  const pages = Math.max(pagesOf(count, size), page + 1);
  if (pages <= 1) return null;
  return (
    <nav aria-label="分页" className="flex items-center justify-between text-sm" data-testid={testId}>
      <Button size="sm" variant="flat" isDisabled={page === 0 || busy} onPress={() => onPage(page - 1)}>
        上一页
      </Button>
      <span aria-live="polite" data-testid={`${testId}-label`}>
        第 {page + 1} / {pages} 页
      </span>
      <Button size="sm" variant="flat" isDisabled={page + 1 >= pages || busy} onPress={() => onPage(page + 1)}>
        下一页
      </Button>
    </nav>
  );
}
