// The page editor's blocks not yet saved, kept in the session's storage beside the page: when the
// page's process ends (it crashed, or the desktop host ended it because it stopped answering) and
// the page is loaded again where it was, the editor shows them again instead of the blocks the
// site service last got, and saves them. Kept per page as stored blocks; a save of the same blocks
// forgets them.
//
// They are the signed-in user's, in the enterprise and site they were made in: kept under the
// user (the token's subject and the enterprise), the site and the page, so that another user who
// signs in on the same window never sees them (nor saves them to a page of theirs), and forgotten
// when the user signs out or another takes their place.

import { currentAccess, onAccessChange, signedInUser } from "../../../../lib/access/access-state";

const KEY_PREFIX = "korvex:editor-unsaved:";

/** Whose blocks: the signed-in user (signedInUser()) and the site they edit. */
export interface UnsavedBlocksOwner {
  readonly user: string;
  readonly siteId: string;
}

/** The owner of blocks edited now in `siteId`, or null when nobody is signed in. */
export function unsavedBlocksOwner(siteId: string | null): UnsavedBlocksOwner | null {
  const user = signedInUser(currentAccess());
  return user === null || siteId === null ? null : { user, siteId };
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

function keyOf(owner: UnsavedBlocksOwner, pageId: string): string {
  return KEY_PREFIX + JSON.stringify([owner.user, owner.siteId, pageId]);
}

/** Keeps `blocks` (stored form) as the page's unsaved blocks; a storage that refuses keeps nothing. */
export function keepUnsavedBlocks(owner: UnsavedBlocksOwner | null, pageId: string, blocks: readonly unknown[]): void {
  if (owner === null) return;
  try {
    storage()?.setItem(keyOf(owner, pageId), JSON.stringify(blocks));
  } catch {
    /* a full or closed storage: the blocks live on in the editor only */
  }
}

/** The page's unsaved blocks (stored form) of this owner, or null when none are kept. */
export function unsavedBlocks(owner: UnsavedBlocksOwner | null, pageId: string): unknown[] | null {
  if (owner === null) return null;
  try {
    const text = storage()?.getItem(keyOf(owner, pageId));
    if (text == null) return null;
    const blocks: unknown = JSON.parse(text);
    return Array.isArray(blocks) ? blocks : null;
  } catch {
    return null;
  }
}

/** The page's blocks `saved` reached the site service: kept ones that are the same are forgotten. */
export function settleUnsavedBlocks(owner: UnsavedBlocksOwner | null, pageId: string, saved: readonly unknown[]): void {
  if (owner === null) return;
  try {
    const store = storage();
    const key = keyOf(owner, pageId);
    if (store?.getItem(key) === JSON.stringify(saved)) store.removeItem(key);
  } catch {
    /* nothing kept */
  }
}

/** Forgets every kept block, of every user, site and page. */
export function forgetUnsavedBlocks(): void {
  try {
    const store = storage();
    if (!store) return;
    const keys: string[] = [];
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (key !== null && key.startsWith(KEY_PREFIX)) keys.push(key);
    }
    for (const key of keys) store.removeItem(key);
  } catch {
    /* a storage the page may not use holds nothing */
  }
}

// The user signed out, or another user took their place: what they kept goes. (A renewed token of
// the same user changes nothing; a page loaded again starts signed out and signs the same user in.)
onAccessChange((previous, next) => {
  const before = signedInUser(previous);
  if (before !== null && before !== signedInUser(next)) forgetUnsavedBlocks();
});
