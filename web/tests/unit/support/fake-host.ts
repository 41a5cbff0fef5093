// A scripted desktop host for unit tests: each command answers from a handler
// table; unknown commands answer like our host does.

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface ScriptedHost {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  handlers: Record<string, CommandHandler>;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  remove(): void;
}

export function installScriptedHost(handlers: Record<string, CommandHandler> = {}): ScriptedHost {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const host: ScriptedHost = {
    calls: [],
    handlers,
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    remove() {
      delete window.__KORVEX_HOST__;
    },
  };
  window.__KORVEX_HOST__ = {
    async invoke(command, args = {}) {
      host.calls.push({ command, args });
      const handler = host.handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
  };
  return host;
}
