// The label of a list the service answers a page at a time: it names the rows shown and, when the
// service holds more than it sent, says so ("显示前 50 个，共 55 个商品"), so one page never stands
// as the whole list.

/** "<shown> 个<noun>" when the rows are all there are, else "显示前 <shown> 个，共 <count> 个<noun>". */
export function listCountText(shown: number, count: number | null, noun: string): string {
  return count !== null && count > shown ? `显示前 ${shown} 个，共 ${count} 个${noun}` : `${shown} 个${noun}`;
}

/** The service's `count` of a list reply when it is a whole number, else null. */
export function replyCount(reply: unknown): number | null {
  const count = reply !== null && typeof reply === "object" ? (reply as { count?: unknown }).count : undefined;
  return typeof count === "number" && Number.isSafeInteger(count) && count >= 0 ? count : null;
}

/** How many pages of `size` rows `count` rows fill: at least one. */
export const pagesOf = (count: number, size: number): number => Math.max(1, Math.ceil(count / size));

/**
 * The page to go back to when the page shown answered without rows though it is not the first
 * (rows went since the count was read, or its last row was deleted): the last page the reply's
 * count has, else the one before; null when the page has rows or is the first.
 */
export function pageBackFromEmptyPage(page: number, rowCount: number, count: number, size: number): number | null {
  if (page === 0 || rowCount > 0) return null;
  return Math.max(0, Math.min(page - 1, pagesOf(count, size) - 1));
}
