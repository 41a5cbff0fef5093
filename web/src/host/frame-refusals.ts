// Origins whose pages the desktop host no longer loads in frames, and why: frames' loads from there
// ended the page's process (after WebKit refused a page a local file, or a second time), or the
// page stopped answering while frames from there were in it, so for
// the rest of the run the host refuses them and tells the page each time it does. The page
// editor's preview says so instead of showing an empty frame.

import { useSyncExternalStore } from "react";
import { originOf } from "../lib/api/same-origin";
import { isDesktopHost, listen } from "./bridge";

/** Host event of such a refusal: payload {origin, reason}. */
export const FRAME_ORIGIN_REFUSED_EVENT = "frame-origin-refused";

/**
 * Why the host refuses an origin: "local-file" when the page's process ended after a page was
 * refused a local file, "ended-twice" when it ended twice while frames were loading,
 * "not-answering" when the page stopped answering while frames of the origin were in it.
 */
export type FrameRefusalReason = "local-file" | "ended-twice" | "not-answering";

const REASONS: readonly FrameRefusalReason[] = ["local-file", "ended-twice", "not-answering"];

const refused = new Map<string, FrameRefusalReason>();
const subscribers = new Set<() => void>();
let listening = false;

function takeRefusal(payload: unknown): void {
  const { origin, reason } = payload && typeof payload === "object" ? (payload as { origin?: unknown; reason?: unknown }) : {};
  if (typeof origin !== "string" || refused.has(origin)) return;
  // A reason this page does not know says no more than that the process ended.
  refused.set(origin, REASONS.find((known) => known === reason) ?? "ended-twice");
  for (const subscriber of Array.from(subscribers)) subscriber();
}

/** Starts following the host's refusals (once; outside the host, nothing). */
export function followFrameRefusals(): void {
  if (listening || !isDesktopHost()) return;
  listening = true;
  listen(FRAME_ORIGIN_REFUSED_EVENT, ({ payload }) => takeRefusal(payload)).catch(() => {
    listening = false;
  });
}

/** Why the host refuses to frame `address`, or null when it does not (it refuses web origins only). */
export function frameRefusal(address: string): FrameRefusalReason | null {
  const origin = originOf(address);
  return (origin !== null && refused.get(origin)) || null;
}

function subscribe(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

/** Why the host refuses to frame `address` (null: it does not), kept up to date. */
export function useFrameRefusal(address: string | null): FrameRefusalReason | null {
  return useSyncExternalStore(subscribe, () => (address ? frameRefusal(address) : null));
}

/** Forgets every refusal (tests). */
export function forgetFrameRefusals(): void {
  refused.clear();
  listening = false;
  for (const subscriber of Array.from(subscribers)) subscriber();
}

// Following starts with the first screen that frames site pages: its module imports this one.
followFrameRefusals();
