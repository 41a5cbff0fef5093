// Renders a store view as the panel does, against the fake platform on loopback and a fake host bridge.

import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { OpenclawHostBridgeProvider } from "../../../../src/features/assistant/host/host-bridge";
import { OpenclawHostContextProvider, type OpenclawAuthTokens } from "../../../../src/features/assistant/host/host-context";
import { createPanelStore, PanelStoreContext, type PanelStore } from "../../../../src/features/assistant/panel/panel-store";
import { startFakePlatform, type FakePlatform } from "../../../fakes/platform/server";
import { fakeBridge, type FakeBridge } from "../fake-bridge";
import { loadTexts } from "../render-space";

export function useFakePlatform(): () => FakePlatform {
  let platform: FakePlatform | undefined;
  beforeAll(async () => {
    await loadTexts();
    platform = await startFakePlatform();
  });
  afterAll(() => platform?.stop());
  beforeEach(() => platform?.reset());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return () => {
    if (!platform) throw new Error("the fake platform is not started yet");
    return platform;
  };
}

export interface StoreRender {
  bridge: FakeBridge;
  store: PanelStore;
  unmount(): void;
}

export function renderStore(
  ui: ReactNode,
  platform: FakePlatform,
  options: { bridge?: FakeBridge; tokens?: OpenclawAuthTokens | null; coreBaseUrl?: string } = {},
): StoreRender {
  const bridge = options.bridge ?? fakeBridge();
  const store = createPanelStore();
  const view = render(
    <OpenclawHostBridgeProvider bridge={bridge}>
      <OpenclawHostContextProvider
        authTokens={options.tokens === undefined ? { accessToken: "jwt-1", orgId: "ent-1" } : options.tokens}
        coreBaseUrl={options.coreBaseUrl ?? `${platform.url}/api/v1`}
        hostRole="owner"
      >
        <PanelStoreContext.Provider value={store}>{ui}</PanelStoreContext.Provider>
      </OpenclawHostContextProvider>
    </OpenclawHostBridgeProvider>,
  );
  return { bridge, store, unmount: view.unmount };
}

/** Records the details of the given window events for every test of a file (call at file level). */
export function recordWindowEvents(names: string[]): Array<{ name: string; detail: unknown }> {
  const seen: Array<{ name: string; detail: unknown }> = [];
  const listeners = names.map((name) => [name, (e: Event) => seen.push({ name, detail: (e as CustomEvent).detail })] as const);
  beforeEach(() => {
    seen.length = 0;
    listeners.forEach(([name, listener]) => window.addEventListener(name, listener));
  });
  afterEach(() => listeners.forEach(([name, listener]) => window.removeEventListener(name, listener)));
  return seen;
}
