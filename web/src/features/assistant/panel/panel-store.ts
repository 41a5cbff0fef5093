// The panel's state, one store per mounted panel, read with `usePanel(selector)`.

import { createContext, useContext } from "react";
import { createStore, useStore, type StoreApi } from "zustand";
import { agentIdOfKey, keyNamesAgent, normaliseAgentId } from "../sessions/session-keys";
import type { SessionRow } from "../sessions/session-row";
import { readStoredChoices, writeStoredChoice, type ThinkingLevel } from "./stored-choices";

export type GatewayBanner = { kind: "shutdown"; reason?: string; until?: unknown } | { kind: "update"; version?: string };

export interface SideResult {
  name: string;
  result: unknown;
  error: unknown;
}

export interface PanelState {
  activeTab: string;
  activeConversation: SessionRow | null;
  activeAgentId: string | null;
  /** The agents the user configuration grants (their ids as the gateway spells them), null until it is loaded. */
  grantedAgentIds: readonly string[] | null;
  activeModelId: string | null;
  activeSoulId: string | null;
  thinkingLevel: ThinkingLevel;
  showToolCalls: boolean;
  searchOpen: boolean;
  searchTerm: string;
  paletteOpen: boolean;
  gatewayBanner: GatewayBanner | null;
  sideResult: SideResult | null;
  recentConversations: SessionRow[];
  /** Session titles by key, as the gateway lists them (and as given here since). */
  knownTitles: Readonly<Record<string, string>>;
  /** Whether a sessions list has come back since the panel opened (until then a session's title is unknown). */
  sessionsListed: boolean;
  drawerOpen: boolean;
  /** Counts the palette's "new chat" runs; the chat clears its messages when it moves. */
  newChatRequests: number;

  setActiveTab(tab: string): void;
  /**
   * Selects a session (or none); choosing another session clears the in-session search.
   * A row without a title takes the title listed for its key. A session whose key names a
   * granted agent ("agent:<id>:…") makes that agent the active one in the same step, so the
   * agent shown and the session the messages go to never disagree.
   */
  selectConversation(row: SessionRow | null): void;
  /**
   * The user configuration's agents came: the active agent takes the spelling the gateway
   * gives it, else the selected session's agent, else the first agent (the selection then
   * clears, so the new agent's main session is chosen).
   */
  agentsLoaded(agentIds: readonly string[]): void;
  /** A "sessions.list" came back (empty on failure): the listed rows' titles hold, also for the selected session. */
  sessionsLoaded(rows: readonly SessionRow[]): void;
  /** A title given here (rename, first message, automatic title) holds for that session. */
  sessionTitled(sessionKey: string, title: string): void;
  setActiveAgent(agentId: string | null): void;
  setActiveModel(modelId: string | null): void;
  setActiveSoul(soulId: string | null): void;
  setShowToolCalls(show: boolean): void;
  setSearchOpen(open: boolean): void;
  setSearchTerm(term: string): void;
  setPaletteOpen(open: boolean): void;
  setGatewayBanner(banner: GatewayBanner | null): void;
  setSideResult(result: SideResult | null): void;
  setRecentConversations(rows: SessionRow[]): void;
  setDrawerOpen(open: boolean): void;
  /** Clears the selected session and asks the chat to clear its messages. */
  requestNewChat(): void;
}

export type PanelStore = StoreApi<PanelState>;

/** The agent a session key names, as the granted list spells it; none for a key of no (granted) agent. */
function agentOfSession(sessionKey: string, granted: readonly string[] | null): string | null {
  const named = agentIdOfKey(sessionKey);
  if (named === null) return null;
  if (granted === null) return named;
  return granted.find((id) => keyNamesAgent(sessionKey, id)) ?? null;
}

/**
 * Whether the session's agent is the active one already: before the agents are known the key
 * (which holds the id in lower case) decides, afterwards the granted spelling.
 */
function isActiveAgent(state: Pick<PanelState, "activeAgentId" | "grantedAgentIds">, sessionKey: string, agent: string): boolean {
  const current = state.activeAgentId;
  if (current === null) return false;
  return state.grantedAgentIds === null ? keyNamesAgent(sessionKey, current) : current === agent;
}

function withTitle(row: SessionRow, title: string | undefined): SessionRow {
  if (title) return { ...row, title };
  const { title: _gone, ...rest } = row;
  return rest;
}

export function createPanelStore(): PanelStore {
  const choices = readStoredChoices();
  return createStore<PanelState>()((set, get) => ({
    activeTab: "chat",
    activeConversation: null,
    activeAgentId: choices.agentId,
    grantedAgentIds: null,
    activeModelId: choices.modelId,
    activeSoulId: choices.soulId,
    thinkingLevel: choices.thinkingLevel,
    showToolCalls: choices.showToolCalls,
    searchOpen: false,
    searchTerm: "",
    paletteOpen: false,
    gatewayBanner: null,
    sideResult: null,
    recentConversations: [],
    knownTitles: {},
    sessionsListed: false,
    drawerOpen: false,
    newChatRequests: 0,

    setActiveTab: (activeTab) => set({ activeTab }),
    selectConversation(given) {
      const previous = get().activeConversation;
      const known = given && !given.title ? get().knownTitles[given.sessionKey] : undefined;
      const row = known ? { ...given!, title: known } : given;
      const switched = previous !== null && row !== null && previous.sessionKey !== row.sessionKey;
      const patch: Partial<PanelState> = switched ? { activeConversation: row, searchTerm: "" } : { activeConversation: row };
      const agent = row ? agentOfSession(row.sessionKey, get().grantedAgentIds) : null;
      if (agent !== null && !isActiveAgent(get(), row!.sessionKey, agent)) {
        writeStoredChoice("agent", agent);
        patch.activeAgentId = agent;
      }
      set(patch);
    },
    agentsLoaded(agentIds) {
      const { activeAgentId, activeConversation } = get();
      const spelled = activeAgentId === null ? null : (agentIds.find((a) => a === activeAgentId) ?? agentIds.find((a) => normaliseAgentId(a) === normaliseAgentId(activeAgentId)) ?? null);
      const agent = (activeConversation ? agentOfSession(activeConversation.sessionKey, agentIds) : null) ?? spelled;
      if (agent !== null) {
        if (agent !== activeAgentId) writeStoredChoice("agent", agent);
        set({ grantedAgentIds: agentIds, activeAgentId: agent });
        return;
      }
      set({ grantedAgentIds: agentIds });
      get().setActiveAgent(agentIds[0] ?? null);
    },
    sessionsLoaded(rows) {
      const knownTitles = { ...get().knownTitles };
      for (const row of rows) {
        if (row.title) knownTitles[row.sessionKey] = row.title;
        else delete knownTitles[row.sessionKey];
      }
      const selected = get().activeConversation;
      const listed = selected ? rows.find((row) => row.sessionKey === selected.sessionKey) : undefined;
      set({
        knownTitles,
        sessionsListed: true,
        ...(selected && listed && listed.title !== selected.title ? { activeConversation: withTitle(selected, listed.title) } : {}),
      });
    },
    sessionTitled(sessionKey, title) {
      const selected = get().activeConversation;
      set({
        knownTitles: { ...get().knownTitles, [sessionKey]: title },
        ...(selected?.sessionKey === sessionKey ? { activeConversation: { ...selected, title } } : {}),
      });
    },
    /** Another agent starts without a selected session (its default session is chosen anew). */
    setActiveAgent(agentId) {
      if (agentId) writeStoredChoice("agent", agentId);
      set(agentId === get().activeAgentId ? { activeAgentId: agentId } : { activeAgentId: agentId, activeConversation: null });
    },
    setActiveModel(modelId) {
      if (modelId) writeStoredChoice("model", modelId);
      set({ activeModelId: modelId });
    },
    setActiveSoul(soulId) {
      writeStoredChoice("soul", soulId);
      set({ activeSoulId: soulId });
    },
    setShowToolCalls(showToolCalls) {
      writeStoredChoice("showToolCalls", showToolCalls ? "true" : "false");
      set({ showToolCalls });
    },
    setSearchOpen: (searchOpen) => set({ searchOpen }),
    setSearchTerm: (searchTerm) => set({ searchTerm }),
    setPaletteOpen: (paletteOpen) => set({ paletteOpen }),
    setGatewayBanner: (gatewayBanner) => set({ gatewayBanner }),
    setSideResult: (sideResult) => set({ sideResult }),
    setRecentConversations: (recentConversations) => set({ recentConversations }),
    setDrawerOpen: (drawerOpen) => set({ drawerOpen }),
    requestNewChat: () => set((s) => ({ activeConversation: null, newChatRequests: s.newChatRequests + 1 })),
  }));
}

export const PanelStoreContext = createContext<PanelStore | null>(null);

/** Reads the panel's state; only inside `OpenclawPanel`. */
export function usePanel<T>(selector: (state: PanelState) => T): T {
  const store = useContext(PanelStoreContext);
  if (!store) throw new Error("usePanel: no panel above this view (render it inside <OpenclawPanel>)");
  return useStore(store, selector);
}

/** The store itself, for handlers that read the current state outside rendering. */
export function usePanelStore(): PanelStore {
  const store = useContext(PanelStoreContext);
  if (!store) throw new Error("usePanelStore: no panel above this view (render it inside <OpenclawPanel>)");
  return store;
}
