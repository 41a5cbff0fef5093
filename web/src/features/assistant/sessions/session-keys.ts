// Keys of the sessions the assistant opens itself.

/** A random UUID, or milliseconds, "-" and 8 random base-36 characters where none can be made. */
export function conversationId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    try {
      return crypto.randomUUID();
    } catch {
      /* not a secure context */
    }
  }
  let tail = "";
  while (tail.length < 8) tail += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now()}-${tail}`;
}

export const mainSessionKey = (agentId: string) => `agent:${agentId.toLowerCase()}:main`;

export const newConversationKey = (agentId: string, id = conversationId()) => `agent:${agentId.toLowerCase()}:direct:${id}`;
