// Origins whose pages the desktop host no longer loads in frames: a frame's load from there was
// redirected to a local file and ended the page's process, so for the rest of the run the host
// refuses them and tells the page each time it does. The page editor's preview says so instead of
// showing an empty frame.

import { useSyncExternalStore } from "react";
import { originOf } from "../lib/api/same-origin";
import { isDesktopHost, listen } from "./bridge";

/** Host event of such a refusal: payload {origin}. */
export const FRAME_ORIGIN_REFUSED_EVENT = "frame-origin-refused";

const refused = new Set<string>();
const subscribers = new Set<() => void>();
let listening = false;

function takeRefusal(payload: unknown): void {
  const origin = payload && typeof payload === "object" ? (payload as { origin?: unknown }).origin : undefined;
  if (typeof origin !== "string" || refused.has(origin)) return;
  refused.add(origin);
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

/** Whether the host refuses to frame `address` (the host refuses web origins only). */
export function isFrameRefused(address: string): boolean {
  const origin = originOf(address);
  return origin !== null && refused.has(origin);
}

function subscribe(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

/** Whether the host refuses to frame `address`, kept up to date. */
export function useFrameRefused(address: string | null): boolean {
  return useSyncExternalStore(subscribe, () => (address ? isFrameRefused(address) : false));
}

/** Forgets every refusal (tests). */
export function forgetFrameRefusals(): void {
  refused.clear();
  listening = false;
  for (const subscriber of Array.from(subscribers)) subscriber();
}

// Following starts with the first screen that frames site pages: its module imports this one.
followFrameRefusals();
