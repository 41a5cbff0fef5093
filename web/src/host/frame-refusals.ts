// Sites whose pages the desktop host no longer loads in frames, and why: frames' loads from there
// ended the page's process (after WebKit refused a page a local file, or a second time), or the
// page stopped answering while frames from there were in it, so for the rest of the run the host
// refuses them and tells the page each time it does. The page editor's preview says so instead of
// showing an empty frame.
//
// A refusal holds for one site when the host names it: the site service serves every site's
// previews from one origin and names the site in the address's "site" parameter, so one site's
// preview that misbehaved leaves the other sites' previews working. A refusal without a site holds
// for every page of the origin (the host's answer to its process ending twice).

import { useSyncExternalStore } from "react";
import { originOf } from "../lib/api/same-origin";
import { isDesktopHost, listen } from "./bridge";

/** Host event of such a refusal: payload {origin, reason, site?}. */
export const FRAME_ORIGIN_REFUSED_EVENT = "frame-origin-refused";

/**
 * Why the host refuses a site: "local-file" when the page's process ended after a page was
 * refused a local file, "ended-twice" when it ended twice while frames were loading,
 * "not-answering" when the page stopped answering while frames of the site were in it.
 */
export type FrameRefusalReason = "local-file" | "ended-twice" | "not-answering";

/** A refusal: why, and whether it holds for one site ("site") or every page of the origin ("origin"). */
export interface FrameRefusal {
  readonly reason: FrameRefusalReason;
  readonly scope: "site" | "origin";
}

const REASONS: readonly FrameRefusalReason[] = ["local-file", "ended-twice", "not-answering"];

/** Refusals by origin: the whole origin's under "", a site's under its name. */
const refused = new Map<string, Map<string, FrameRefusal>>();
const subscribers = new Set<() => void>();
let listening = false;

/** The site an address names: its first "site" parameter, as the host reads it; "" for none. */
export function siteOf(address: string): string {
  try {
    return new URL(address).searchParams.get("site") ?? "";
  } catch {
    return "";
  }
}

function takeRefusal(payload: unknown): void {
  const { origin, reason, site } =
    payload && typeof payload === "object" ? (payload as { origin?: unknown; reason?: unknown; site?: unknown }) : {};
  if (typeof origin !== "string") return;
  const name = typeof site === "string" ? site : "";
  const sites = refused.get(origin) ?? new Map<string, FrameRefusal>();
  if (sites.has(name)) return;
  // A reason this page does not know says no more than that the process ended.
  sites.set(name, { reason: REASONS.find((known) => known === reason) ?? "ended-twice", scope: name === "" ? "origin" : "site" });
  refused.set(origin, sites);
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

/** The host's refusal to frame `address`, or null when it does not refuse it (it refuses web origins only). */
export function frameRefusal(address: string): FrameRefusal | null {
  const origin = originOf(address);
  const sites = origin === null ? undefined : refused.get(origin);
  if (!sites) return null;
  // The site's own refusal tells what its pages did; else the whole origin's.
  return sites.get(siteOf(address)) ?? sites.get("") ?? null;
}

function subscribe(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

/** The host's refusal to frame `address` (null: it does not), kept up to date. */
export function useFrameRefusal(address: string | null): FrameRefusal | null {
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
