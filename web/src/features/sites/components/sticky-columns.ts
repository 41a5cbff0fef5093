// Tables wider than a small window scroll sideways inside their own area; the column that
// holds a row's buttons (编辑, 删除, 安装, 停用, 卸载 …) stays pinned to that area's right edge,
// so every row's actions are in view at the smallest window without scrolling.

/** The shadow on the pinned column's left side, over the columns that scroll under it. */
const EDGE_SHADOW = "last:shadow-[-10px_0_10px_-10px_rgba(0,0,0,0.25)]";
/**
 * The kit's table wrapper pads its scrolling area by 1rem, and a pinned cell stops at that
 * padding: a strip in the card's colour over the 1rem to the cell's right keeps the text of
 * columns scrolled under the cell from showing beside it.
 */
const COVER_WRAPPER_PADDING = "last:after:absolute last:after:inset-y-0 last:after:left-full last:after:w-4 last:after:bg-content1 last:after:content-['']";

/** Cell classes that pin the last column to the right edge; `surface` is the table's background. */
function pinnedLast(surface: string, shadow: string): string {
  return `last:sticky last:right-0 last:z-10 ${surface} ${shadow}`;
}

/** `classNames` of a kit table on a card (its own wrapper) whose last column holds the row's buttons. */
export const ACTIONS_PINNED = {
  th: `whitespace-nowrap ${pinnedLast("", EDGE_SHADOW)} ${COVER_WRAPPER_PADDING}`,
  td: `whitespace-nowrap ${pinnedLast("last:bg-content1", EDGE_SHADOW)} ${COVER_WRAPPER_PADDING}`,
} as const;

/** The same for a kit table drawn without its wrapper, straight on the page. */
export const ACTIONS_PINNED_ON_PAGE = {
  th: pinnedLast("", EDGE_SHADOW),
  td: pinnedLast("last:bg-background", EDGE_SHADOW),
} as const;

/** Classes of a plain table's last cell that stays in view while the other columns scroll; add its background. */
export const PINNED_LAST_CELL = "sticky right-0 z-10 shadow-[-10px_0_10px_-10px_rgba(0,0,0,0.25)]";
