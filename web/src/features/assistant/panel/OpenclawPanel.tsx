// The assistant's working space: one gateway client for the endpoint, the top
// bar, the chat and the other tabs, the palette, and the panel-wide reactions.

import { useEffect, useState } from "react";
import { useBreakpoint } from "../../../lib/hooks/use-breakpoint";
import type { GatewayEndpoint } from "../gateway/gateway-connection";
import { GatewayClientProvider, useGatewayClient, type GatewayClientOptions } from "../gateway/use-gateway-client";
import { defaultModelOf } from "../gateway/user-config";
import { useStyleSlot } from "../host/host-context";
import { SPACE_BACKGROUND } from "../runtime/StateScreen";
import { ChatTab } from "./ChatTab";
import { CommandPalette } from "./CommandPalette";
import { createPanelStore, PanelStoreContext, usePanel } from "./panel-store";
import type { ExtraTab } from "./tabs";
import { tabViews } from "./tab-views";
import { TopBar } from "./TopBar";
import { useChoiceDefaults, useGatewayEvents, usePanelKeyboard, useStoreEvents } from "./use-panel-events";
import { ViewErrorBoundary } from "./ViewErrorBoundary";

interface OpenclawPanelProps {
  endpoint: GatewayEndpoint;
  extraTabs?: ExtraTab[];
  /** Test seams of the gateway connection. */
  clientOptions?: GatewayClientOptions;
}

function ActiveView({ endpoint, extraTabs, wide }: { endpoint: GatewayEndpoint; extraTabs: ExtraTab[]; wide: boolean }) {
  const activeTab = usePanel((s) => s.activeTab);
  const activeAgentId = usePanel((s) => s.activeAgentId);
  if (activeTab === "chat") {
    return (
      <ViewErrorBoundary viewKey="chat" key="chat">
        <ChatTab wide={wide} />
      </ViewErrorBoundary>
    );
  }
  const extra = extraTabs.find((tab) => tab.key === activeTab);
  const View = tabViews[activeTab];
  return (
    <div className="h-full min-h-0 overflow-auto" data-testid={`view-${activeTab}`}>
      <ViewErrorBoundary viewKey={activeTab} key={activeTab}>
        {extra ? extra.render({ endpoint, activeAgentId }) : View ? <View /> : null}
      </ViewErrorBoundary>
    </div>
  );
}

function PanelBody({ endpoint, extraTabs, clientOptions }: Required<Pick<OpenclawPanelProps, "endpoint" | "extraTabs">> & Pick<OpenclawPanelProps, "clientOptions">) {
  const slot = useStyleSlot();
  const client = useGatewayClient(endpoint, clientOptions);
  const { isAtLeast } = useBreakpoint();
  const wide = isAtLeast("lg");
  const setDrawerOpen = usePanel((s) => s.setDrawerOpen);
  // The drawer follows the width class: closed on narrow windows, at mount and on every change.
  useEffect(() => setDrawerOpen(wide), [wide, setDrawerOpen]);

  useGatewayEvents(client);
  useStoreEvents(client);
  usePanelKeyboard();
  useChoiceDefaults(client, () => defaultModelOf(client.userConfig.models, client.userConfig.roles)?.id ?? null);

  return (
    <GatewayClientProvider client={client}>
      <div className={`flex h-full min-h-0 w-full flex-col ${slot("chatShell", SPACE_BACKGROUND)}`} data-testid="openclaw-panel">
        <TopBar status={client.status} version={endpoint.version} extraTabs={extraTabs} narrow={!wide} showVersion={isAtLeast("md")} />
        <main className={slot("viewContainer", "min-h-0 flex-1")}>
          <ActiveView endpoint={endpoint} extraTabs={extraTabs} wide={wide} />
        </main>
        <CommandPalette />
      </div>
    </GatewayClientProvider>
  );
}

export function OpenclawPanel({ endpoint, extraTabs = [], clientOptions }: OpenclawPanelProps) {
  const [store] = useState(createPanelStore);
  return (
    <PanelStoreContext.Provider value={store}>
      <PanelBody endpoint={endpoint} extraTabs={extraTabs} clientOptions={clientOptions} />
    </PanelStoreContext.Provider>
  );
}
