// The chat's state provider (or any chat view) inside a panel store and a real
// gateway client, with a probe that hands the test the chat's operations and state.

import { useState, type ReactNode } from "react";
import { expect } from "vitest";
import { ChatStateProvider } from "../../../../src/features/assistant/chat/state/ChatStateProvider";
import { ChatContext, type ChatContextValue } from "../../../../src/features/assistant/chat/state/chat-ops";
import type { GatewayEndpoint } from "../../../../src/features/assistant/gateway/gateway-connection";
import { GatewayClientProvider, useGatewayClient, type GatewayClient } from "../../../../src/features/assistant/gateway/use-gateway-client";
import { createPanelStore, PanelStoreContext, type PanelStore } from "../../../../src/features/assistant/panel/panel-store";
import { useContext } from "react";
import { waitUntil } from "../gateway-support";

export interface ChatProbe {
  chat?: ChatContextValue;
  panel?: PanelStore;
  client?: GatewayClient;
}

function Probe({ probe }: { probe: ChatProbe }) {
  probe.chat = useContext(ChatContext) ?? undefined;
  return null;
}

function WithClient({ endpoint, probe, children }: { endpoint: GatewayEndpoint; probe: ChatProbe; children?: ReactNode }) {
  const client = useGatewayClient(endpoint);
  probe.client = client;
  return (
    <GatewayClientProvider client={client}>
      <ChatStateProvider>
        <Probe probe={probe} />
        {children}
      </ChatStateProvider>
    </GatewayClientProvider>
  );
}

/** Renders `children` inside the chat of a panel connected to `endpoint`; the probe fills as it renders. */
export function ChatHarness({ endpoint, probe, children }: { endpoint: GatewayEndpoint; probe: ChatProbe; children?: ReactNode }) {
  const [panel] = useState(createPanelStore);
  probe.panel = panel;
  return (
    <PanelStoreContext.Provider value={panel}>
      <WithClient endpoint={endpoint} probe={probe}>
        {children}
      </WithClient>
    </PanelStoreContext.Provider>
  );
}

export const chatState = (probe: ChatProbe) => probe.chat!.controller.store.getState();

/**
 * Waits until the client is open with its user configuration loaded: from then on the client object
 * stays the same, so selecting a session loads its history once (a new client object loads it again).
 */
export const clientSettled = (probe: ChatProbe) => waitUntil(() => expect(probe.client?.userConfig.loaded).toBe(true));
