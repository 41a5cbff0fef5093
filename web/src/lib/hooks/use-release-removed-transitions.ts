// The UI kit's interaction library (react-aria, under HeroUI) keeps every element whose CSS
// transition runs in a page-wide map until the transition ends or is cancelled. An element
// removed while two of its properties are in transition (a kit button the pointer has just left
// runs its colours and opacity) hears only the first cancel, so the map keeps it, and with it the
// whole removed view: its messages, their highlighted code, their diagram images. The library
// drops elements that have left the page from that map whenever it is asked to run something
// after the transitions, which desktop use never does; this asks it, on the frame after a view
// has gone.

import { runAfterTransition } from "@react-aria/utils";
import { useEffect } from "react";

// One function for every call: while a transition still runs the library queues it in a set,
// where the same function is kept once.
const NOTHING = () => {};

/** Drops the elements that have left the page from the library's map of running transitions. */
export function releaseRemovedTransitions(): void {
  runAfterTransition(NOTHING);
}

/** Releases the removed elements whenever `view` changes and when the component goes away. */
export function useReleaseRemovedTransitions(view: unknown): void {
  useEffect(() => releaseRemovedTransitions, [view]);
}
