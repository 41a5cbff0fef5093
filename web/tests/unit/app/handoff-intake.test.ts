import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetHandoffTickets, startHandoffIntake } from "../../../src/app/handoff-intake";
import { installScriptedHost } from "../support/fake-host";

// Exchanges take time on fake timers; `settle` runs every timer and the work that follows
// them, so each check sees the intake at rest, however slow the machine.
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  resetHandoffTickets();
});
const settle = () => vi.runAllTimersAsync();

function recordingExchange(results: Record<string, boolean> = {}) {
  const seen: string[] = [];
  let active = 0;
  let overlapped = false;
  const exchange = async (ticket: string) => {
    seen.push(ticket);
    active += 1;
    if (active > 1) overlapped = true;
    await new Promise((r) => setTimeout(r, 1));
    active -= 1;
    return results[ticket] ?? true;
  };
  return { seen, exchange, overlapped: () => overlapped };
}

describe("hand-off intake", () => {
  it("exchanges pending tickets in order, one after another, skipping empty ones", async () => {
    let pending: unknown = ["t1", "", "t2"];
    installScriptedHost({
      take_pending_launcher_handoffs: () => {
        const taken = pending;
        pending = [];
        return taken;
      },
    });
    const ex = recordingExchange({ t1: false });
    const intake = startHandoffIntake(ex.exchange);
    await settle();
    await intake.ready;
    expect(ex.seen).toEqual(["t1", "t2"]);
    expect(ex.overlapped()).toBe(false);
    intake.stop();
  });

  it("exchanges a ticket once although it arrives twice as an event and in the pending list", async () => {
    const pending: string[] = [];
    const host = installScriptedHost({ take_pending_launcher_handoffs: () => pending.splice(0) });
    const ex = recordingExchange();
    const intake = startHandoffIntake(ex.exchange);
    await intake.ready;
    pending.push("t9");
    host.emit("launcher-handoff", "t9");
    host.emit("launcher-handoff", "t9");
    await settle();
    expect(ex.seen).toEqual(["t9"]);
    intake.stop();
  });

  it("may try a failed ticket again", async () => {
    const host = installScriptedHost({ take_pending_launcher_handoffs: () => [] });
    const ex = recordingExchange({ bad: false });
    const intake = startHandoffIntake(ex.exchange);
    await intake.ready;
    host.emit("launcher-handoff", "bad");
    await settle();
    host.emit("launcher-handoff", "bad");
    await settle();
    expect(ex.seen).toEqual(["bad", "bad"]);
    intake.stop();
  });

  it("drains again when the host reports that the window gained focus, and stops listening when stopped", async () => {
    const pending: string[] = [];
    const host = installScriptedHost({ take_pending_launcher_handoffs: () => pending.splice(0) });
    const ex = recordingExchange();
    const intake = startHandoffIntake(ex.exchange);
    await intake.ready;
    pending.push("f1");
    host.emit("window-focus-changed", false);
    await settle();
    expect(ex.seen).toEqual([]);
    host.emit("window-focus-changed", true);
    await settle();
    expect(ex.seen).toEqual(["f1"]);
    intake.stop();
    expect(host.listenerCount("launcher-handoff")).toBe(0);
    expect(host.listenerCount("window-focus-changed")).toBe(0);
    pending.push("f2");
    host.emit("window-focus-changed", true);
    await settle();
    expect(ex.seen).toEqual(["f1"]);
  });

  it("releases a subscription whose registration completes after the stop", async () => {
    const host = installScriptedHost({ take_pending_launcher_handoffs: () => [] });
    const listen = window.__KORVEX_HOST__!.listen;
    let finish: () => void = () => {};
    const gate = new Promise<void>((resolve) => (finish = resolve));
    window.__KORVEX_HOST__ = {
      ...window.__KORVEX_HOST__!,
      listen: async (event, handler) => {
        await gate;
        return listen(event, handler);
      },
    };
    const intake = startHandoffIntake(recordingExchange().exchange);
    await settle();
    intake.stop();
    finish();
    await intake.ready;
    expect(host.listenerCount("launcher-handoff")).toBe(0);
    expect(host.listenerCount("window-focus-changed")).toBe(0);
  });

  it("sets up quietly outside the host", async () => {
    const ex = recordingExchange();
    const intake = startHandoffIntake(ex.exchange);
    await expect(intake.ready).resolves.toBeUndefined();
    expect(ex.seen).toEqual([]);
  });

  it("ignores an answer that is not a list", async () => {
    installScriptedHost({ take_pending_launcher_handoffs: () => "t1" });
    const ex = recordingExchange();
    await startHandoffIntake(ex.exchange).ready;
    expect(ex.seen).toEqual([]);
  });
});
