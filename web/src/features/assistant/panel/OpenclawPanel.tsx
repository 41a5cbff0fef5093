// The assistant's working space: one gateway client for the endpoint, the top
// bar, the chat and the other tabs, the palette, and the panel-wide reactions.

import { useCallback, useEffect, useMemo, useState } from "react";
import { useBreakpoint } from "../../../lib/hooks/use-breakpoint";
import { useReleaseRemovedTransitions } from "../../../lib/hooks/use-release-removed-transitions";
import toast from "react-hot-toast";
import type { GatewayEndpoint, GatewayStatus, RefusedFrame } from "../gateway/gateway-connection";
import type { GatewayStopNotice } from "../runtime/use-runtime-bootstrap";
import { GatewayStoppedNotice } from "./GatewayStoppedNotice";
import { GatewayClientProvider, useGatewayClient, type GatewayClientOptions } from "../gateway/use-gateway-client";
import { defaultModelOf } from "../gateway/user-config";
import { useStyleSlot } from "../host/host-context";
import { SPACE_BACKGROUND } from "../runtime/StateScreen";
import { ChatTab } from "./ChatTab";
import { CommandPalette } from "./CommandPalette";
import { ConnectionHaltBanner } from "./ConnectionHaltBanner";
import { createPanelStore, PanelStoreContext, usePanel } from "./panel-store";
import { ReconnectContext, type ReconnectAction } from "./reconnect-action";
import type { ExtraTab } from "./tabs";
import { tabViews } from "./tab-views";
import { TopBar } from "./TopBar";
import { useChoiceDefaults, useGatewayEvents, usePanelKeyboard, useStoreEvents } from "./use-panel-events";
import { ViewErrorBoundary } from "./ViewErrorBoundary";

interface OpenclawPanelProps {
  endpoint: GatewayEndpoint;
  extraTabs?: ExtraTab[];
  /**
   * The way back once the client has stopped trying to connect: the runtime bootstrap's status
   * check and start, which hand over a new endpoint. Without it the panel connects to its
   * endpoint afresh.
   */
  reconnect?: ReconnectAction;
  /** Test seams of the gateway connection. */
  clientOptions?: GatewayClientOptions;
  /** The program gave up the gateway this panel used, and why (shown until dismissed). */
  stopped?: GatewayStopNotice | null;
  onDismissStopped?(): void;
  /** Told every change of the connection's status (the runtime's status check reports it). */
  onConnectionStatus?(status: GatewayStatus): void;
}

function ActiveView({ endpoint, extraTabs, wide }: { endpoint: GatewayEndpoint; extraTabs: ExtraTab[]; wide: boolean }) {
  const activeTab = usePanel((s) => s.activeTab);
  const activeAgentId = usePanel((s) => s.activeAgentId);
  // A tab's view, and the whole panel on leaving, goes away with any transition it was running.
  useReleaseRemovedTransitions(activeTab);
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

/** The host's reconnect action, else one that gives the client its endpoint again (a fresh connection with a fresh reconnect allowance). */
function useReconnectAction(endpoint: GatewayEndpoint, given: ReconnectAction | undefined): { action: ReconnectAction; endpoint: GatewayEndpoint } {
  const [runs, setRuns] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const connected = useMemo(() => ({ ...endpoint }), [endpoint, runs]);
  const again = useCallback(() => setRuns((n) => n + 1), []);
  const own = useMemo<ReconnectAction>(() => ({ run: again, busy: false }), [again]);
  return { action: given ?? own, endpoint: given ? endpoint : connected };
}

/** A frame the client refused for its size is said where the user looks, with the event it carried. */
function reportRefusedFrame(frame: RefusedFrame): void {
  toast.error(frame.event ? `${frame.text}（${frame.event}）` : frame.text);
}

type PanelBodyProps = Required<Pick<OpenclawPanelProps, "endpoint" | "extraTabs">> &
  Pick<OpenclawPanelProps, "clientOptions" | "reconnect" | "stopped" | "onDismissStopped" | "onConnectionStatus">;

function PanelBody({ endpoint: given, extraTabs, clientOptions, reconnect, stopped, onDismissStopped, onConnectionStatus }: PanelBodyProps) {
  const slot = useStyleSlot();
  const { action, endpoint } = useReconnectAction(given, reconnect);
  // Our gateway gone from its address: the way back is the reconnect action's (status check, start).
  const client = useGatewayClient(endpoint, { frameRefused: reportRefusedFrame, gatewayGone: action.run, ...clientOptions });
  useEffect(() => onConnectionStatus?.(client.status), [client.status, onConnectionStatus]);
  useEffect(() => () => onConnectionStatus?.("closed"), [onConnectionStatus]);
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
      <ReconnectContext.Provider value={action}>
        <div className={`flex h-full min-h-0 w-full flex-col ${slot("chatShell", SPACE_BACKGROUND)}`} data-testid="openclaw-panel">
          <TopBar status={client.status} version={endpoint.version} extraTabs={extraTabs} narrow={!wide} showVersion={isAtLeast("md")} />
          {stopped && <GatewayStoppedNotice notice={stopped} onDismiss={onDismissStopped} />}
          <ConnectionHaltBanner />
          <main className={slot("viewContainer", "min-h-0 flex-1")}>
            <ActiveView endpoint={endpoint} extraTabs={extraTabs} wide={wide} />
          </main>
          <CommandPalette />
        </div>
      </ReconnectContext.Provider>
    </GatewayClientProvider>
  );
}

export function OpenclawPanel({ endpoint, extraTabs = [], ...rest }: OpenclawPanelProps) {
  const [store] = useState(createPanelStore);
  return (
    <PanelStoreContext.Provider value={store}>
      <PanelBody endpoint={endpoint} extraTabs={extraTabs} {...rest} />
    </PanelStoreContext.Provider>
  );
}
