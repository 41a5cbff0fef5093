// Keys of the sessions the assistant opens itself, and the agent a key names.
// An agent id is written in lower case in a key; every comparison of an agent id
// with a key goes through the same rule.

import { randomUuid } from "../local-ids";

/** An agent id as a session key holds it (lower case). */
export const normaliseAgentId = (agentId: string) => agentId.toLowerCase();

export const mainSessionKey = (agentId: string) => `agent:${normaliseAgentId(agentId)}:main`;

export const newConversationKey = (agentId: string, id = randomUuid()) => `agent:${normaliseAgentId(agentId)}:direct:${id}`;

/** The agent id of "agent:<id>:…" (the text between the first and the second ":"), or null. */
export function agentIdOfKey(sessionKey: string): string | null {
  const match = /^agent:([^:]+):/.exec(sessionKey);
  return match ? match[1] : null;
}

/** Whether a session key names this agent (ids compared as keys hold them). */
export const keyNamesAgent = (sessionKey: string, agentId: string) => {
  const named = agentIdOfKey(sessionKey);
  return named !== null && normaliseAgentId(named) === normaliseAgentId(agentId);
};
