// The desktop host as the page sees it, injected before any page script.
// Its state lives in session storage so that it survives reloads like the
// native side would; tests steer it through window.__fakeHost.

export interface FakeHostOptions {
  pendingTickets?: string[];
  appVersion?: string;
  /** Commands that fail with the given message. */
  failing?: Record<string, string>;
  /** The assistant runtime's commands; without it they are "not found". */
  runtime?: FakeRuntimeOptions;
}

export interface FakeRuntimeOptions {
  /** Status at load: "idle", "running", "failed", "downloading", … */
  status: string;
  /** What get_openclaw_endpoint answers while the status is "running". */
  endpoint: { base_url: string; ws_url: string; token: string; version: string } | null;
  /** A start waits for __fakeHost.finishStart() instead of answering at once. */
  holdStart?: boolean;
  /** A start fails with this text. */
  startError?: string;
  /**
   * What confirm_openclaw_gateway answers; without it, "confirmed" for the running endpoint's
   * address and "dead" for any other (or when nothing runs). A scripted "dead" is answered once
   * and leaves the runtime failed, as the program gives up a gateway it finds dead.
   */
  confirmation?: { state: string; reason: string | null };
  /** What get_openclaw_status answers as `last_error` (until the next start). */
  lastError?: string;
}

export function installFakeHost(options: FakeHostOptions): void {
  const STATE = "__fakehost_state";
  type State = { pending: string[]; calls: Array<{ command: string; args: unknown }>; opened: string[] };
  const load = (): State => JSON.parse(sessionStorage.getItem(STATE) as string) as State;
  const save = (state: State) => sessionStorage.setItem(STATE, JSON.stringify(state));
  if (!sessionStorage.getItem(STATE)) save({ pending: options.pendingTickets ?? [], calls: [], opened: [] });

  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
  const stores = new Map<number, Record<string, unknown>>();
  const runtime = options.runtime ? { ...options.runtime } : null;
  const heldStarts: Array<(result: { error?: string }) => void> = [];

  const runtimeCommand = async (command: string, args: Record<string, unknown>): Promise<{ answer: unknown } | null> => {
    if (!runtime) return null;
    switch (command) {
      case "confirm_openclaw_gateway": {
        if (runtime.confirmation) {
          const answer = runtime.confirmation;
          // As the program does: a gateway found dead is given up (the next answer is about the next one).
          if (answer.state === "dead") {
            runtime.status = "failed";
            delete runtime.confirmation;
          }
          return { answer };
        }
        const ours = runtime.status === "running" && runtime.endpoint !== null && args.wsUrl === runtime.endpoint.ws_url;
        return { answer: ours ? { state: "confirmed", reason: null } : { state: "dead", reason: "no openclaw gateway is running" } };
      }
      case "get_openclaw_status":
        return {
          answer: {
            status: runtime.status,
            version: runtime.status === "running" ? runtime.endpoint?.version ?? null : null,
            last_error: runtime.lastError ?? null,
          },
        };
      case "get_openclaw_endpoint":
        return { answer: runtime.status === "running" ? runtime.endpoint : null };
      case "refresh_openclaw_jwt":
        return { answer: null };
      case "start_openclaw_runtime": {
        if (runtime.startError) {
          runtime.status = "failed";
          throw runtime.startError;
        }
        runtime.status = "downloading";
        runtime.lastError = undefined;
        const result = runtime.holdStart ? await new Promise<{ error?: string }>((resolve) => heldStarts.push(resolve)) : {};
        if (result.error) {
          runtime.status = "failed";
          throw result.error;
        }
        runtime.status = "running";
        return { answer: "running" };
      }
      default:
        return null;
    }
  };

  const invoke = async (command: string, args: Record<string, unknown> = {}) => {
    const state = load();
    state.calls.push({ command, args });
    save(state);
    const failure = options.failing?.[command];
    if (failure) throw failure;
    const fromRuntime = await runtimeCommand(command, args);
    if (fromRuntime) return fromRuntime.answer;
    switch (command) {
      case "take_pending_launcher_handoffs": {
        const taken = state.pending;
        state.pending = [];
        save(state);
        return taken;
      }
      case "plugin:app|version":
        return options.appVersion ?? "0.1.1";
      case "plugin:store|load": {
        const rid = stores.size + 1;
        stores.set(rid, { token: "stale" });
        return rid;
      }
      case "plugin:store|set": {
        const store = stores.get(args.rid as number);
        if (store) store[args.key as string] = args.value;
        return null;
      }
      case "plugin:store|delete":
        delete stores.get(args.rid as number)?.[args.key as string];
        return true;
      case "plugin:store|save":
        return null;
      case "plugin:shell|open":
        state.opened.push(String(args.path));
        save(state);
        return null;
      default:
        throw `Command ${command} not found`;
    }
  };

  const listen = async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(handler);
    return () => listeners.get(event)?.delete(handler);
  };

  Object.defineProperty(window, "__KORVEX_HOST__", { value: Object.freeze({ invoke, listen }), configurable: false });
  const opened: string[] = [];
  const open = window.open.bind(window);
  window.open = (url?: string | URL, target?: string, features?: string) => {
    if (String(url).startsWith("korvex-launcher:")) {
      opened.push(`${String(url)} ${target ?? ""}`);
      return null;
    }
    return open(url, target, features);
  };
  Object.defineProperty(window, "__fakeHost", {
    value: {
      launcherLinks: opened,
      emit(event: string, payload: unknown) {
        for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
      },
      addPending(ticket: string) {
        const state = load();
        state.pending.push(ticket);
        save(state);
      },
      state: load,
      /** Answers the held runtime starts: with success, or with a failure text. */
      finishStart(error?: string) {
        for (const resolve of heldStarts.splice(0)) resolve({ error });
      },
      /** Changes what the runtime commands answer from now on. */
      setRuntime(patch: Partial<FakeRuntimeOptions>) {
        if (runtime) Object.assign(runtime, patch);
      },
    },
  });
}
