// Renders assistant views inside the two host providers, with the assistant's texts loaded.

import { configure, render } from "@testing-library/react";
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import { startFakeGateway, type FakeGateway } from "../../fakes/gateway/server.mjs";
import { openclawZhCN } from "../../../src/app/i18n/openclaw-texts";
import { OpenclawHostBridgeProvider, type OpenclawHostBridge } from "../../../src/features/assistant/host/host-bridge";
import { OpenclawHostContextProvider, type OpenclawAuthTokens } from "../../../src/features/assistant/host/host-context";

// findBy… waits for what follows real socket traffic; a loaded machine may take its time.
configure({ asyncUtilTimeout: 30_000 });

let ready: Promise<unknown> | null = null;
export function loadTexts() {
  ready ??= i18next.use(initReactI18next).init({
    lng: "zh-CN",
    resources: { "zh-CN": { openclaw: openclawZhCN } },
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
  });
  return ready;
}

export interface HostProps {
  bridge: OpenclawHostBridge;
  tokens?: OpenclawAuthTokens | null;
  coreBaseUrl?: string;
  children?: ReactNode;
}

export function Host({ bridge, tokens = { accessToken: "jwt-1", orgId: "ent-1" }, coreBaseUrl = "http://core.test", children }: HostProps) {
  return (
    <OpenclawHostBridgeProvider bridge={bridge}>
      <OpenclawHostContextProvider authTokens={tokens} coreBaseUrl={coreBaseUrl} hostRole="owner">
        {children}
      </OpenclawHostContextProvider>
    </OpenclawHostBridgeProvider>
  );
}

export function renderInHost(ui: ReactNode, props: Omit<HostProps, "children">) {
  const view = render(<Host {...props}>{ui}</Host>);
  return {
    ...view,
    rerenderHost: (next: Omit<HostProps, "children">) => view.rerender(<Host {...next}>{ui}</Host>),
  };
}

/**
 * One fake gateway for the component tests of a file, reset before each test, with the
 * texts loaded; timers and spies are restored after each test.
 */
export function useComponentGateway(token: string) {
  let gateway: FakeGateway | undefined;
  beforeAll(async () => {
    await loadTexts();
    gateway = await startFakeGateway({ token });
  });
  afterAll(async () => {
    await gateway?.stop();
  });
  beforeEach(() => {
    gateway?.reset();
    vi.spyOn(console, "debug").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  const current = () => {
    if (!gateway) throw new Error("the fake gateway is not started yet");
    return gateway;
  };
  return {
    gateway: current,
    endpoint: () => ({ base_url: current().httpUrl, ws_url: current().url, token: current().token, version: "2026.10.1" }),
  };
}
