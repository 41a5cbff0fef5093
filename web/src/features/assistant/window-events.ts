// Window events through which the assistant's parts talk to each other.

export interface AssistantWindowEvents {
  "openclaw:fill-input": { text: string };
  "openclaw:insert-input": { text: string };
  "openclaw:conversation-title-hint": { sessionKey: string; title: string };
  "openclaw:skill-installed": { slug: string };
  "openclaw:agent-added": { agentId?: string; name?: string };
}

export type AssistantWindowEvent = keyof AssistantWindowEvents;

export function emitAssistantEvent<E extends AssistantWindowEvent>(event: E, detail: AssistantWindowEvents[E]): void {
  window.dispatchEvent(new CustomEvent(event, { detail }));
}

/** Listens to an assistant window event; the handler gets the event's detail (or {} without one). */
export function onAssistantEvent<E extends AssistantWindowEvent>(
  event: E,
  handler: (detail: Partial<AssistantWindowEvents[E]>) => void,
): () => void {
  const listener = (e: Event) => {
    const detail = (e as CustomEvent).detail;
    handler(detail && typeof detail === "object" ? detail : {});
  };
  window.addEventListener(event, listener);
  return () => window.removeEventListener(event, listener);
}
