// The site the user has entered and the section of its workspace that is shown.
// In memory, and in the page's history entry for a load of that same entry (workspace-history.ts):
// every other start of the page begins with no site entered.

import { create } from "zustand";
import type { SiteRecord } from "../api/site-records";
import { savedWorkspace } from "./workspace-history";

export type WorkspaceKey =
  | "overview"
  | "orders"
  | "products"
  | "import"
  | "collections"
  | "categories"
  | "inventory"
  | "shipping"
  | "payments"
  | "promotions"
  | "editor"
  | "copilot"
  | "marketplace"
  | "settings";

export interface ActiveSiteState {
  siteId: string | null;
  site: SiteRecord | null;
  /** A workspace section key; other texts are kept but show no page. */
  workspace: string;
  enterSite(siteId: string, site?: SiteRecord | null): void;
  setSite(site: SiteRecord | null): void;
  setWorkspace(key: string): void;
  clearSite(): void;
  reset(): void;
}

const initial = { siteId: null, site: null, workspace: "overview" } as const;

export const useActiveSiteStore = create<ActiveSiteState>()((set) => ({
  ...initial,
  ...savedWorkspace(),
  enterSite: (siteId, site = null) => set({ siteId, site, workspace: "overview" }),
  setSite: (site) => set({ site }),
  setWorkspace: (workspace) => set({ workspace }),
  clearSite: () => set(initial),
  reset: () => set(initial),
}));

/**
 * Stores a site record that a reply brought, but only while that site is still
 * the entered one: a late reply for a site that was left or switched away from is dropped.
 */
export function applySiteReply(siteId: string, site: SiteRecord | null): boolean {
  const state = useActiveSiteStore.getState();
  if (!site || state.siteId !== siteId || site.id !== siteId) return false;
  state.setSite(site);
  return true;
}

declare global {
  interface Window {
    __KORVEX_ACTIVE_SITE_STORE__?: typeof useActiveSiteStore;
  }
}

if (typeof window !== "undefined") window.__KORVEX_ACTIVE_SITE_STORE__ = useActiveSiteStore;
