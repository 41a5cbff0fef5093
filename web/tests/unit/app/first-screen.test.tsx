import { render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_TOKEN_KEY } from "../../../src/features/auth/session/tokens";
import { installScriptedHost, type CommandHandler } from "../support/fake-host";

// The first screen is prepared once per page: each test loads the modules afresh.
beforeEach(() => vi.resetModules());
afterEach(() => vi.useRealTimers());

async function load() {
  const firstScreen = await import("../../../src/app/first-screen");
  const { useAuthStore } = await import("../../../src/features/auth/stores/auth-store");
  const { AppProviders } = await import("../../../src/app/AppProviders");
  const { AppRoot } = await import("../../../src/app/AppRoot");
  return { ...firstScreen, useAuthStore, AppProviders, AppRoot };
}

const noSession: Record<string, CommandHandler> = {
  read_session_credential: () => null,
  take_pending_launcher_handoffs: () => [],
};

/** Every test id that entered the document, in order. */
function recordTestIds(): string[] {
  const seen: string[] = [];
  const note = (node: Node) => {
    if (!(node instanceof Element)) return;
    for (const el of [node, ...node.querySelectorAll("[data-testid]")]) {
      const id = el.getAttribute("data-testid");
      if (id) seen.push(id);
    }
  };
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(note))).observe(document.body, {
    childList: true,
    subtree: true,
  });
  return seen;
}

describe("first screen", () => {
  it("once prepared, the root's first screen is the login page: no status screen or spinner comes before it", async () => {
    installScriptedHost({ ...noSession });
    const app = await load();
    await app.prepareFirstScreen();
    expect(app.firstScreenPrepared()).toBe(true);
    const seen = recordTestIds();
    render(
      <app.AppProviders>
        <app.AppRoot />
      </app.AppProviders>,
    );
    await screen.findByTestId("login-page");
    expect(seen).not.toContain("access-gate");
    expect(seen).not.toContain("app-loading");
  });

  it("tells the host once its first screen has been drawn, not before", async () => {
    installScriptedHost({ ...noSession });
    const app = await load();
    const { FIRST_SCREEN_DRAWN_EVENT } = await import("../../../src/host/bridge");
    await app.prepareFirstScreen();
    const told: string[] = [];
    const note = () => told.push(document.querySelector("[data-testid]")?.getAttribute("data-testid") ?? "nothing");
    window.addEventListener(FIRST_SCREEN_DRAWN_EVENT, note);
    try {
      render(
        <app.AppProviders>
          <app.AppRoot />
        </app.AppProviders>,
      );
      expect(told).toEqual([]);
      await vi.waitFor(() => expect(told.length).toBeGreaterThan(0));
      expect(told[0]).not.toBe("nothing");
    } finally {
      window.removeEventListener(FIRST_SCREEN_DRAWN_EVENT, note);
    }
  });

  it("restores the session, then exchanges the pending hand-offs, before the first screen is decided", async () => {
    const host = installScriptedHost({ ...noSession, take_pending_launcher_handoffs: () => ["t1"] });
    const app = await load();
    const exchanged: string[] = [];
    let finish: (ok: boolean) => void = () => {};
    app.useAuthStore.setState({
      exchangeTicket: (ticket: string) => {
        exchanged.push(ticket);
        return new Promise<boolean>((resolve) => (finish = resolve));
      },
    });
    let prepared = false;
    const preparing = app.prepareFirstScreen().then(() => (prepared = true));
    await vi.waitFor(() => expect(exchanged).toEqual(["t1"]));
    expect(host.calls.map((c) => c.command).filter((c) => c !== "plugin:store|load")).toEqual([
      "read_session_credential",
      "take_pending_launcher_handoffs",
    ]);
    expect(prepared).toBe(false);
    finish(true);
    await preparing;
    // A second caller (the root) shares the work: the host is not asked again.
    await app.prepareFirstScreen();
    expect(host.calls.filter((c) => c.command === "take_pending_launcher_handoffs")).toHaveLength(1);
  });

  it("lets a start that keeps a session render at once", async () => {
    installScriptedHost({ ...noSession, read_session_credential: () => new Promise(() => {}) });
    localStorage.setItem(REFRESH_TOKEN_KEY, "kept");
    const app = await load();
    await app.firstScreenDecided();
    expect(app.firstScreenPrepared()).toBe(false);
  });

  it("renders after the limit when the host does not answer, the first screen not prepared", async () => {
    vi.useFakeTimers();
    installScriptedHost({ ...noSession, read_session_credential: () => new Promise(() => {}) });
    const app = await load();
    let decided = false;
    void app.firstScreenDecided().then(() => (decided = true));
    await vi.advanceTimersByTimeAsync(app.FIRST_SCREEN_WAIT_MS - 1);
    expect(decided).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(decided).toBe(true);
    expect(app.firstScreenPrepared()).toBe(false);
  });
});
