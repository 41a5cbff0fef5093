import { beforeEach, describe, expect, it } from "vitest";
import { applySiteReply, useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";

const site = (id: string) => ({ id, name: id, slug: id, status: "draft" });

describe("ActiveSiteStore", () => {
  beforeEach(() => useActiveSiteStore.getState().reset());

  it("is published on the window with its operations", () => {
    const published = window.__KORVEX_ACTIVE_SITE_STORE__!;
    published.getState().enterSite("s1");
    expect(useActiveSiteStore.getState().siteId).toBe("s1");
    expect(typeof published.subscribe).toBe("function");
  });

  it("entering a site shows its overview, whatever section was shown", () => {
    const store = useActiveSiteStore.getState();
    store.enterSite("s1", site("s1"));
    store.setWorkspace("settings");
    store.enterSite("s2");
    expect(useActiveSiteStore.getState()).toMatchObject({ siteId: "s2", site: null, workspace: "overview" });
    useActiveSiteStore.getState().clearSite();
    expect(useActiveSiteStore.getState()).toMatchObject({ siteId: null, site: null, workspace: "overview" });
  });

  it("applies a site reply only while that site is still entered", () => {
    useActiveSiteStore.getState().enterSite("s1");
    expect(applySiteReply("s1", site("s1"))).toBe(true);
    useActiveSiteStore.getState().enterSite("s2");
    expect(applySiteReply("s1", site("s1"))).toBe(false);
    expect(useActiveSiteStore.getState().site).toBeNull();
    useActiveSiteStore.getState().clearSite();
    expect(applySiteReply("s2", site("s2"))).toBe(false);
  });
});
