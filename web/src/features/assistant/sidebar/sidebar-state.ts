// Which sidebar panel is shown and whether it is collapsed (localStorage).

import { storageGet, storageSet } from "../../../lib/safe-storage";

export const ACTIVE_PANEL_KEY = "openclaw.sidebar.activePanel";
export const COLLAPSED_KEY = "openclaw.sidebar.collapsed";

export type SidebarPanel = "conversation" | "skills" | "files";
const PANELS: readonly string[] = ["conversation", "skills", "files"];

export interface SidebarState {
  activePanel: SidebarPanel;
  collapsed: boolean;
}

/** Any stored value other than the three panels reads as "conversation". */
export function readSidebarState(): SidebarState {
  const panel = storageGet("local", ACTIVE_PANEL_KEY);
  return {
    activePanel: (PANELS.includes(panel ?? "") ? panel : "conversation") as SidebarPanel,
    collapsed: storageGet("local", COLLAPSED_KEY) === "1",
  };
}

export function writeSidebarState(state: SidebarState): void {
  storageSet("local", ACTIVE_PANEL_KEY, state.activePanel);
  storageSet("local", COLLAPSED_KEY, state.collapsed ? "1" : "0");
}

/** A click on a rail button: the active panel's button toggles collapse, another selects and expands. */
export function clickRail(state: SidebarState, panel: SidebarPanel): SidebarState {
  if (panel === state.activePanel) return { activePanel: panel, collapsed: !state.collapsed };
  return { activePanel: panel, collapsed: false };
}
