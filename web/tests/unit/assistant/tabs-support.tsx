// The panel's tabs against the fake gateway and the fake enterprise platform, both on loopback.

import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, expect, vi } from "vitest";
import { OpenclawHostBridgeProvider } from "../../../src/features/assistant/host/host-bridge";
import { OpenclawHostContextProvider } from "../../../src/features/assistant/host/host-context";
import { OpenclawPanel } from "../../../src/features/assistant/panel/OpenclawPanel";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import { startFakePlatform, type FakePlatform } from "../../fakes/platform/server";
import { fakeBridge } from "./fake-bridge";
import { loadTexts } from "./render-space";

export function useTabsFixture() {
  let gateway: FakeGateway | undefined;
  let platform: FakePlatform | undefined;
  beforeAll(async () => {
    await loadTexts();
    [gateway, platform] = await Promise.all([startFakeGateway({ token: "tabs-token" }), startFakePlatform()]);
  });
  afterAll(async () => {
    await Promise.all([gateway?.stop(), platform?.stop()]);
  });
  beforeEach(() => {
    gateway?.reset();
    platform?.reset();
    vi.spyOn(console, "debug").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    Object.defineProperty(window, "innerWidth", { value: 1024, configurable: true });
  });
  const g = () => gateway!;
  const p = () => platform!;

  /** Renders the panel, waits for the connection and opens the tab with the given label. */
  async function openTab(label: string, tokens: { accessToken: string; orgId: string | null } | null = { accessToken: "jwt-1", orgId: "ent-1" }) {
    const endpoint = { base_url: g().httpUrl, ws_url: g().url, token: g().token, version: "2026.10.1" };
    // Wide enough for the inline sidebar, showing its skills panel.
    Object.defineProperty(window, "innerWidth", { value: 1280, configurable: true });
    localStorage.setItem("openclaw.sidebar.activePanel", "skills");
    const view = render(
      <OpenclawHostBridgeProvider bridge={fakeBridge()}>
        <OpenclawHostContextProvider authTokens={tokens} coreBaseUrl={`${p().url}/api/v1`} hostRole="owner">
          <OpenclawPanel endpoint={endpoint} />
        </OpenclawHostContextProvider>
      </OpenclawHostBridgeProvider>,
    );
    await screen.findByText("已连接");
    // The client object changes once more when the user configuration has loaded, and the
    // tabs load again then: the sidebar's skill count shows that it has.
    await waitFor(() => expect(within(screen.getByTestId("skills-panel")).getByTestId("skills-count").textContent).toBe("3"));
    fireEvent.click(screen.getByRole("tab", { name: label }));
    return {
      ...view,
      async close() {
        view.unmount();
        await g().waitForIdle();
      },
    };
  }

  return { gateway: g, platform: p, openTab };
}

/** Loopback replies on a loaded machine, for vi.waitFor while timers are faked. */
export const LOADED = { timeout: 45_000, interval: 20 };
