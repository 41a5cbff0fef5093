// The session the chat takes when none is selected. Messages that wait in a stored queue are
// work in hand: their session comes first, so that after a reload or another agent's choice
// they are on screen (with the queue's badge) and go once the gateway answers.

import { agentIdOfKey, mainSessionKey, normaliseAgentId } from "./session-keys";

export interface WaitingSession {
  sessionKey: string;
  /** When the newest of its waiting messages was queued (milliseconds). */
  newest: number;
}

/**
 * Of the active agent, the session whose stored queue holds the newest waiting message, else the
 * agent's main session. Without an active agent, the session with the newest waiting message, else none.
 */
export function defaultSession(activeAgentId: string | null, waiting: readonly WaitingSession[]): string | null {
  const newestFirst = [...waiting].sort((a, b) => b.newest - a.newest);
  if (activeAgentId === null) return newestFirst[0]?.sessionKey ?? null;
  const agent = normaliseAgentId(activeAgentId);
  const own = newestFirst.find((w) => {
    const named = agentIdOfKey(w.sessionKey);
    return named !== null && normaliseAgentId(named) === agent;
  });
  return own?.sessionKey ?? mainSessionKey(activeAgentId);
}
