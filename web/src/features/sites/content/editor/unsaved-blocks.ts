// The page editor's blocks not yet saved, kept in the session's storage beside the page: when the
// page's process ends (it crashed, or the desktop host ended it because it stopped answering) and
// the page is loaded again where it was, the editor shows them again instead of the blocks the
// site service last got, and saves them. Kept per page as stored blocks; a save of the same blocks
// forgets them.

const KEY_PREFIX = "korvex:editor-unsaved:";

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

/** Keeps `blocks` (stored form) as the page's unsaved blocks; a storage that refuses keeps nothing. */
export function keepUnsavedBlocks(pageId: string, blocks: readonly unknown[]): void {
  try {
    storage()?.setItem(KEY_PREFIX + pageId, JSON.stringify(blocks));
  } catch {
    /* a full or closed storage: the blocks live on in the editor only */
  }
}

/** The page's unsaved blocks (stored form), or null when none are kept. */
export function unsavedBlocks(pageId: string): unknown[] | null {
  try {
    const text = storage()?.getItem(KEY_PREFIX + pageId);
    if (text == null) return null;
    const blocks: unknown = JSON.parse(text);
    return Array.isArray(blocks) ? blocks : null;
  } catch {
    return null;
  }
}

/** The page's blocks `saved` reached the site service: kept ones that are the same are forgotten. */
export function settleUnsavedBlocks(pageId: string, saved: readonly unknown[]): void {
  try {
    const store = storage();
    if (store?.getItem(KEY_PREFIX + pageId) === JSON.stringify(saved)) store.removeItem(KEY_PREFIX + pageId);
  } catch {
    /* nothing kept */
  }
}
