import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { SiteManagerPage } from "../../../src/features/sites/workspace/SiteManagerPage";
import { siteFixture } from "../../fakes/site/fixtures";
import { useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();
const entryOf = () => (window.history.state as { korvexWorkspace?: unknown } | null)?.korvexWorkspace;

afterEach(() => {
  useActiveSiteStore.getState().reset();
  window.history.replaceState(null, "");
});

describe("the workspace in the history entry", () => {
  it("the site manager keeps the entered site and section in the entry, beside the router's", async () => {
    site.seed({ sites: [siteFixture(1)] });
    window.history.replaceState({ usr: null, key: "router-key", idx: 0 }, "");
    act(() => useActiveSiteStore.getState().enterSite("site_1"));
    renderSites(<SiteManagerPage />);
    await screen.findByTestId("site-overview");
    expect(window.history.state).toEqual({ usr: null, key: "router-key", idx: 0, korvexWorkspace: { siteId: "site_1", workspace: "overview" } });
    fireEvent.click(document.querySelector('[data-workspace="inventory"]')!);
    await waitFor(() => expect(entryOf()).toEqual({ siteId: "site_1", workspace: "inventory" }));
    fireEvent.click(screen.getByTestId("back-to-site-list"));
    await screen.findByTestId("site-list");
    expect(entryOf()).toBeNull();
  });

  it("a page loaded at an entry that holds a workspace starts in it; any other starts with no site", async () => {
    const load = async () => {
      vi.resetModules();
      const module = await import("../../../src/features/sites/stores/active-site-store");
      return module.useActiveSiteStore.getState();
    };
    window.history.replaceState({ usr: null, korvexWorkspace: { siteId: "site_7", workspace: "editor" } }, "");
    expect(await load()).toMatchObject({ siteId: "site_7", site: null, workspace: "editor" });
    for (const state of [null, { usr: null }, { korvexWorkspace: null }, { korvexWorkspace: { siteId: "", workspace: "editor" } }, { korvexWorkspace: { siteId: 7 } }]) {
      window.history.replaceState(state, "");
      expect(await load(), JSON.stringify(state)).toMatchObject({ siteId: null, site: null, workspace: "overview" });
    }
  });
});
