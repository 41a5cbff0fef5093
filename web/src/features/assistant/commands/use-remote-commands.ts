// The gateway's own commands for the active agent, merged into the command table
// whenever the client is open with a loaded configuration that grants the agent.

import { useEffect } from "react";
import { useStore } from "zustand";
import { gatewayCall, listOf, type GatewayCommand } from "../gateway/catalogue";
import type { GatewayClient } from "../gateway/use-gateway-client";
import { commandTable, setRemoteCommands, type CommandEntry } from "./command-table";

export function useRemoteCommands(client: GatewayClient, activeAgentId: string | null): void {
  const { status, userConfig } = client;
  useEffect(() => {
    if (status !== "open" || !userConfig.loaded || !activeAgentId || !userConfig.agents.some((a) => a.id === activeAgentId)) return;
    let live = true;
    gatewayCall(client, "commands.list", { agentId: activeAgentId, includeArgs: true, scope: "text" }).then(
      (reply) => {
        if (live) setRemoteCommands(listOf<GatewayCommand>(reply?.commands));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [client, status, userConfig, activeAgentId]);
}

/** The current command table, for rendering. */
export function useCommandTable(): readonly CommandEntry[] {
  return useStore(commandTable, (s) => s.commands);
}
