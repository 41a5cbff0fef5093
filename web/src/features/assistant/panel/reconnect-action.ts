// The panel's way back once its gateway client has stopped trying to connect: what opening
// the assistant does (status check, start when needed, connect), offered by the runtime
// bootstrap, run from the panel's connection banner.

import { createContext, useContext } from "react";

export interface ReconnectAction {
  run(): void;
  /** While a run is under way. */
  busy: boolean;
}

export const ReconnectContext = createContext<ReconnectAction | null>(null);

export function useReconnect(): ReconnectAction {
  const action = useContext(ReconnectContext);
  if (!action) throw new Error("useReconnect: no panel above this view (render it inside <OpenclawPanel>)");
  return action;
}
