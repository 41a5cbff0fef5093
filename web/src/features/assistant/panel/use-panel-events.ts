// What the panel reacts to: gateway events, the stores' window events, and the keyboard.

import { useEffect, useRef } from "react";
import { onGatewayEvent } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { onAssistantEvent } from "../window-events";
import { shutdownBanner, updateBanner } from "./GatewayBanners";
import { usePanel, usePanelStore } from "./panel-store";

export const AGENT_ADDED_RELOAD_MS = 1_500;
export const SKILL_INSTALLED_RELOAD_MS = 1_200;

/** Side results of the selected session and the gateway's banners, while the client is open. */
export function useGatewayEvents(client: GatewayClient) {
  const store = usePanelStore();
  const selectedKey = usePanel((s) => s.activeConversation?.sessionKey ?? null);
  useEffect(() => {
    if (client.status !== "open") return;
    const { setSideResult, setGatewayBanner } = store.getState();
    const offs = [
      onGatewayEvent(client, "chat.side_result", (p) => {
        if (p.sessionKey !== selectedKey || selectedKey === null) return;
        setSideResult({ name: p.toolName || "tool", result: p.result, error: p.error });
      }),
      onGatewayEvent(client, "shutdown", (p) => setGatewayBanner(shutdownBanner(p))),
      onGatewayEvent(client, "update.available", (p) => setGatewayBanner(updateBanner(p))),
    ];
    return () => offs.forEach((off) => off());
  }, [client, selectedKey, store]);
}

/** A new agent or skill from the stores: reload the user configuration a moment later. */
export function useStoreEvents(client: GatewayClient) {
  const store = usePanelStore();
  const latest = useRef(client);
  latest.current = client;
  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (ms: number, run: () => void) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        run();
      }, ms);
      timers.add(timer);
    };
    const reload = () => latest.current.refreshUserConfig().catch(() => undefined);
    const offAgent = onAssistantEvent("openclaw:agent-added", (detail) =>
      later(AGENT_ADDED_RELOAD_MS, () => {
        void reload();
        const s = store.getState();
        s.setActiveTab("chat");
        s.selectConversation(null);
        if (typeof detail.agentId === "string" && detail.agentId) s.setActiveAgent(detail.agentId);
      }),
    );
    const offSkill = onAssistantEvent("openclaw:skill-installed", () => later(SKILL_INSTALLED_RELOAD_MS, () => void reload()));
    return () => {
      offAgent();
      offSkill();
      timers.forEach(clearTimeout);
    };
  }, [store]);
}

/** Ctrl/Cmd+K toggles the palette, Ctrl/Cmd+F the search; both keep the browser's own action away. */
export function usePanelKeyboard() {
  const store = usePanelStore();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const key = event.key.toLowerCase();
      const s = store.getState();
      if (key === "k") {
        event.preventDefault();
        s.setPaletteOpen(!s.paletteOpen);
      } else if (key === "f") {
        event.preventDefault();
        s.setSearchOpen(!s.searchOpen);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [store]);
}

/** Once the user configuration is loaded: the active agent checked against the granted ones (see `agentsLoaded`), the default model when none is chosen. */
export function useChoiceDefaults(client: GatewayClient, pickDefaultModel: () => string | null) {
  const store = usePanelStore();
  const { loaded, agents } = client.userConfig;
  useEffect(() => {
    if (!loaded) return;
    const s = store.getState();
    s.agentsLoaded(agents.map((a) => a.id));
    if (!s.activeModelId) {
      const model = pickDefaultModel();
      if (model) s.setActiveModel(model);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, agents, store]);
}
