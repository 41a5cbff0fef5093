// A host bridge for component tests: scripted runtime commands, recorded calls, emitted events.

import type { OpenclawHostBridge } from "../../../src/features/assistant/host/host-bridge";

type Answer = unknown | Error | Promise<unknown>;

export interface FakeBridge extends OpenclawHostBridge {
  calls: Array<{ command: string; args: Record<string, unknown> | undefined }>;
  /** Answers per command: a value, an Error (rejects with its message), or a function of the call number. */
  answers: Record<string, Answer | ((n: number) => Answer)>;
  emit(event: string, payload: unknown): void;
  commands(): string[];
}

/** The host's answer about the gateway a test connects to: its own stand-in, so confirmed (a test may script another). */
export const CONFIRMED_GATEWAY = { state: "confirmed", reason: null };

export function fakeBridge(given: FakeBridge["answers"] = {}): FakeBridge {
  const answers: FakeBridge["answers"] = { confirm_openclaw_gateway: CONFIRMED_GATEWAY, ...given };
  const listeners = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const bridge: FakeBridge = {
    calls: [],
    answers,
    async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      bridge.calls.push({ command, args });
      const n = bridge.calls.filter((c) => c.command === command).length;
      const script = bridge.answers[command];
      const answer = typeof script === "function" ? (script as (n: number) => Answer)(n) : script;
      if (!(command in bridge.answers)) throw `Command ${command} not found`;
      const value = await answer;
      if (value instanceof Error) throw value.message;
      return value as T;
    },
    async listen<T>(event: string, handler: (e: { payload: T }) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const own = handler as (e: { payload: unknown }) => void;
      listeners.get(event)!.add(own);
      return () => void listeners.get(event)?.delete(own);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ payload });
    },
    commands: () => bridge.calls.map((c) => c.command),
  };
  return bridge;
}

/** A promise with its resolve and reject, for commands that answer when the test says so. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
