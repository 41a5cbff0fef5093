// Intake of launcher hand-off tickets: the desktop host collects them; each
// one is exchanged for a session. A ticket that is being exchanged or was
// exchanged already is not sent again (the host reports later tickets as two
// events and also keeps them in its pending list).

import { invoke, listen, onWindowFocus } from "../host/bridge";

const started = new Set<string>();

/** Exchanges a ticket unless it is under way or done; a failed ticket may be tried again. */
export async function exchangeOnce(ticket: string, exchange: (ticket: string) => Promise<boolean>): Promise<boolean> {
  if (typeof ticket !== "string" || ticket.trim() === "" || started.has(ticket)) return false;
  started.add(ticket);
  let ok = false;
  try {
    ok = await exchange(ticket);
  } catch {
    ok = false;
  }
  if (!ok) started.delete(ticket);
  return ok;
}

/** For tests: forget every ticket seen. */
export function resetHandoffTickets(): void {
  started.clear();
}

/**
 * Takes the host's pending tickets and exchanges them one after another, until `stopped` says so.
 * Outside the host, or when the host fails, there is nothing to take.
 */
export async function exchangePendingHandoffs(
  exchange: (ticket: string) => Promise<boolean>,
  stopped: () => boolean = () => false,
): Promise<void> {
  try {
    const tickets = await invoke<unknown>("take_pending_launcher_handoffs", {});
    if (!Array.isArray(tickets)) return;
    for (const ticket of tickets) {
      if (stopped()) return;
      if (typeof ticket !== "string" || ticket === "") continue;
      await exchangeOnce(ticket, exchange);
    }
  } catch {
    /* outside the host, or the host failed: nothing to take */
  }
}

export interface HandoffIntake {
  /** Resolves when the intake is set up (also when the host is absent). */
  ready: Promise<void>;
  /** Releases the subscriptions, also those whose registration completes later. */
  stop(): void;
}

/** Drains the host's pending tickets, then follows hand-off events and window focus. */
export function startHandoffIntake(exchange: (ticket: string) => Promise<boolean>): HandoffIntake {
  const releases: Array<() => void> = [];
  let stopped = false;
  const keep = (release: () => void) => {
    if (stopped) release();
    else releases.push(release);
  };

  const drain = () => exchangePendingHandoffs(exchange, () => stopped);

  const ready = (async () => {
    await drain();
    try {
      keep(
        await listen<unknown>("launcher-handoff", ({ payload }) => {
          if (typeof payload === "string") void exchangeOnce(payload, exchange);
          void drain();
        }),
      );
      keep(await onWindowFocus(() => void drain()));
    } catch {
      /* no host: no events to follow */
    }
  })();

  return {
    ready,
    stop() {
      stopped = true;
      for (const release of releases.splice(0)) release();
    },
  };
}
