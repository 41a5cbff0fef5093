// Sites whose pages the desktop host no longer loads in frames, and why: frames' loads from there
// ended the page's process (after WebKit refused a page a local file, or a second time), for the
// rest of the run; or the page stopped answering, or its process ended, while frames from there
// were in it, until the user asks for them again (loadFrameSiteAgain). The host tells the page
// each time it refuses one. The page editor's preview says so instead of showing an empty frame.
//
// A refusal holds for one site when the host names it: the site service serves every site's
// previews from one origin and names the site in the address's "site" parameter, so one site's
// preview that misbehaved leaves the other sites' previews working. A refusal without a site holds
// for every page of the origin (the host's answer to its process ending twice).

import { useSyncExternalStore } from "react";
import { originOf } from "../lib/api/same-origin";
import { invoke, isDesktopHost, listen } from "./bridge";

/** Host event of such a refusal: payload {origin, reason, site?}. */
export const FRAME_ORIGIN_REFUSED_EVENT = "frame-origin-refused";

/**
 * Why the host refuses a site: "local-file" when the page's process ended after a page was
 * refused a local file, "ended-twice" when it ended twice while frames were loading (both for the
 * run); "not-answering" when the page stopped answering while frames of the site were in it,
 * "ended" when its process ended so (both until the user asks for the site again).
 */
export type FrameRefusalReason = "local-file" | "ended-twice" | "not-answering" | "ended";

/**
 * A refusal: why, whether it holds for one site ("site") or every page of the origin ("origin"),
 * and whether it holds only until the user asks for the site again (`held`).
 */
export interface FrameRefusal {
  readonly reason: FrameRefusalReason;
  readonly scope: "site" | "origin";
  readonly held: boolean;
}

const REASONS: readonly FrameRefusalReason[] = ["local-file", "ended-twice", "not-answering", "ended"];
const HELD: readonly FrameRefusalReason[] = ["not-answering", "ended"];

/** Host command: the user asks for the pages of a site (named by one of its addresses) in frames again. */
export const LOAD_FRAME_SITE_AGAIN_COMMAND = "plugin:webview|load_frame_site_again";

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
  // A reason this page does not know says no more than that the process ended.
  const known = REASONS.find((candidate) => candidate === reason) ?? "ended-twice";
  if (sites.get(name)?.reason === known) return;
  sites.set(name, { reason: known, scope: name === "" ? "origin" : "site", held: HELD.includes(known) });
  refused.set(origin, sites);
  notify();
}

function notify(): void {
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

/**
 * The user asks for the site of `address` in frames again: the host lifts its hold, and the page
 * forgets what it was told of the site, so the frame is shown again. Should the host still refuse
 * it (a refusal for the run), it says so again when the frame asks, with the reason that holds.
 */
export async function loadFrameSiteAgain(address: string): Promise<void> {
  try {
    await invoke(LOAD_FRAME_SITE_AGAIN_COMMAND, { url: address });
  } catch {
    // Refused for the run: the frame's next request is refused, and told, again.
  }
  const origin = originOf(address);
  const sites = origin === null ? undefined : refused.get(origin);
  if (!sites) return;
  sites.delete(siteOf(address));
  sites.delete("");
  notify();
}

/** Forgets every refusal (tests). */
export function forgetFrameRefusals(): void {
  refused.clear();
  listening = false;
  notify();
}

// Following starts with the first screen that frames site pages: its module imports this one.
followFrameRefusals();
