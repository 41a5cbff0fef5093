import { afterEach, describe, expect, it, vi } from "vitest";
import { createNotificationAdapter } from "../../../src/components/notifications/notification-model";

afterEach(() => {
  vi.unstubAllGlobals();
});

const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 2;

class FakeEventSource {
  static CONNECTING = CONNECTING;
  static OPEN = OPEN;
  static CLOSED = CLOSED;
  static made: FakeEventSource[] = [];
  readyState = CONNECTING;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.made.push(this);
  }
  close() {
    this.readyState = CLOSED;
  }
  /** The platform ended the stream: the source will connect again to its address. */
  drop() {
    this.readyState = CONNECTING;
    this.onerror?.();
  }
  /** The platform refused the stream (401): the source stays closed. */
  refuse() {
    this.readyState = CLOSED;
    this.onerror?.();
  }
}

/** The session: its token, the listeners of its changes, and a provider that answers at once or when let go. */
function fakeSession(token: string | null) {
  const listeners = new Set<() => void>();
  const session = {
    token,
    /** When set, the provider's answers wait until `answer()`. */
    holding: false,
    waiting: [] as Array<() => void>,
    tokenProvider: () =>
      session.holding ? new Promise<string | null>((resolve) => session.waiting.push(() => resolve(session.token))) : Promise.resolve(session.token),
    tokenChanges: (listener: () => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** A renewal, a sign-in or a sign-out: the new token, then the listeners are told. */
    change(next: string | null) {
      session.token = next;
      for (const listener of [...listeners]) listener();
    },
    answer() {
      for (const resolve of session.waiting.splice(0)) resolve();
    },
    listeners,
  };
  return session;
}

function start(session: ReturnType<typeof fakeSession>) {
  FakeEventSource.made = [];
  vi.stubGlobal("EventSource", FakeEventSource);
  const counts: number[] = [];
  const adapter = createNotificationAdapter(() => Promise.reject(new Error("no requests here")), {
    baseUrl: "http://core.test/",
    tokenProvider: session.tokenProvider,
    tokenChanges: session.tokenChanges,
  });
  const close = adapter.subscribe!({ onNotification: () => {}, onUnread: (count) => counts.push(count) });
  return { close, counts };
}

/** Lets the promises of the token asks settle (they answer from memory). */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const tokensOf = () => FakeEventSource.made.map((s) => new URL(s.url).searchParams.get("access_token"));
const openNow = () => FakeEventSource.made.filter((s) => s.readyState !== CLOSED).map((s) => new URL(s.url).searchParams.get("access_token"));

describe("the live notification stream", () => {
  type Step = "renew" | "expire" | "sign out" | "drop" | "refuse" | "same token told again";
  it.each([
    ["a renewal while it is open changes nothing until the platform ends it", ["renew"], ["A"], ["A"]],
    ["ended after a renewal: opened again with the new token", ["renew", "drop"], ["A", "B"], ["B"]],
    ["ended with the token unchanged: the page's own reconnection goes on", ["drop"], ["A"], ["A"]],
    ["ended once the token expired: closed, and opened with the renewed token", ["expire", "drop"], ["A"], []],
    ["ended once the token expired, then renewed", ["expire", "drop", "renew"], ["A", "B"], ["B"]],
    ["refused with its token: opened again only with a new one", ["refuse", "same token told again"], ["A"], []],
    ["refused, then renewed", ["refuse", "renew"], ["A", "B"], ["B"]],
    ["renewed, then refused: opened at once with the new token", ["renew", "refuse"], ["A", "B"], ["B"]],
    ["ended after a renewal, and that stream refused too: waits for the next token", ["renew", "drop", "refuse"], ["A", "B"], []],
    ["refused, then signed out: nothing opened without a token", ["refuse", "sign out"], ["A"], []],
    ["ended after a sign-out: closed, nothing opened", ["sign out", "drop"], ["A"], []],
  ] as Array<[string, Step[], Array<string | null>, Array<string | null>]>)("%s", async (_name, steps, opened, open) => {
    const session = fakeSession("A");
    start(session);
    await settled();
    let next = "B";
    for (const step of steps) {
      const current = FakeEventSource.made.at(-1)!;
      if (step === "renew") {
        session.change(next);
        next = String.fromCharCode(next.charCodeAt(0) + 1);
      } else if (step === "expire") session.token = null;
      else if (step === "sign out") session.change(null);
      else if (step === "same token told again") session.change(session.token);
      else if (step === "drop") current.drop();
      else current.refuse();
      await settled();
    }
    expect(tokensOf()).toEqual(opened);
    expect(openNow()).toEqual(open);
  });

  it("passes the reopened stream's messages on", async () => {
    const session = fakeSession("A");
    const { counts } = start(session);
    await settled();
    session.change("B");
    FakeEventSource.made[0].drop();
    await settled();
    FakeEventSource.made[1].onmessage?.({ data: '{"kind":"unread","payload":{"count":2}}' });
    FakeEventSource.made[1].onmessage?.({ data: "not json" });
    expect(counts).toEqual([2]);
  });

  it("opens one stream when two changes of the token come while it waits for its token", async () => {
    const session = fakeSession("A");
    start(session);
    await settled();
    FakeEventSource.made[0].refuse();
    await settled();
    session.holding = true;
    session.change("B");
    session.change("B");
    session.answer();
    await settled();
    expect(tokensOf()).toEqual(["A", "B"]);
    expect(openNow()).toEqual(["B"]);
  });

  it.each([
    ["closed while the reopen asks for the token", "close"],
    ["signed out while the reopen asks for the token", "sign out"],
  ])("%s: nothing opens", async (_name, what) => {
    const session = fakeSession("A");
    const { close } = start(session);
    await settled();
    session.token = "B";
    session.holding = true;
    FakeEventSource.made[0].drop();
    if (what === "close") close();
    else session.token = null;
    session.holding = false;
    session.answer();
    await settled();
    // The drop saw a new token (B) or none: the first stream is closed either way, and nothing else is open.
    expect(openNow()).toEqual([]);
    if (what === "close") {
      expect(session.listeners.size).toBe(0);
      session.change("C");
      await settled();
      expect(openNow()).toEqual([]);
    } else {
      expect(tokensOf()).toEqual(["A"]);
    }
  });
});
