// The offline send queue with a scripted sender and fake time: due rule, order,
// dead letters, retries, storage, the write-back while a flush runs, the composer's
// sends kept until answered, and nothing written once another user has the storage.

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OfflineSendQueue, STALE_ATTACHMENTS_TEXT } from "../../../../src/features/assistant/queue/offline-queue";
import { readDeadLetters, readQueue, waitingSessions, type QueuedMessage } from "../../../../src/features/assistant/queue/queue-storage";
import { claimStoredState } from "../../../../src/features/assistant/runtime/assistant-user";

const T0 = Date.UTC(2026, 11, 1, 9, 0, 0);

/** A sender whose outcomes the test sets per message text ("fail" or "ok", default ok), recording every attempt. */
function scriptedSender() {
  const sent: Array<{ message: string; idempotencyKey: string; attachments?: string[] }> = [];
  const failing = new Set<string>();
  let gate: { open: Promise<void>; release(): void } | null = null;
  return {
    sent,
    failing,
    /** Holds every send until `release()`. */
    hold() {
      let release!: () => void;
      const open = new Promise<void>((resolve) => (release = resolve));
      gate = { open, release };
    },
    release() {
      gate?.release();
      gate = null;
    },
    async send(m: QueuedMessage) {
      sent.push(m.attachments ? { message: m.message, idempotencyKey: m.idempotencyKey, attachments: m.attachments } : { message: m.message, idempotencyKey: m.idempotencyKey });
      if (gate) await gate.open;
      if (failing.has(m.message)) throw new Error(`refused ${m.message} ${"x".repeat(300)}`);
      return { ok: true };
    },
  };
}

let open = true;
let sender: ReturnType<typeof scriptedSender>;
let queue: OfflineSendQueue;
beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
  open = true;
  sender = scriptedSender();
  queue = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open });
  queue.setSession("agent:main:main");
});
afterEach(() => vi.useRealTimers());

const texts = (list: QueuedMessage[]) => list.map((m) => m.message);

describe("enqueue", () => {
  it("stores messages in order with fresh counters, refuses without a session and at 50", () => {
    expect(queue.enqueue("a", "k-a")).toBe(true);
    const [stored] = readQueue("agent:main:main");
    expect(Object.keys(stored)).toEqual(["id", "sessionKey", "message", "idempotencyKey", "queuedAt", "attempts"]);
    expect(stored).toMatchObject({ sessionKey: "agent:main:main", message: "a", idempotencyKey: "k-a", queuedAt: T0, attempts: 0 });
    expect(stored.id).toMatch(new RegExp(`^q_${T0}_[0-9a-z]{4}$`));
    for (let i = 1; i < 50; i++) expect(queue.enqueue(`m${i}`, `k${i}`)).toBe(true);
    expect(queue.enqueue("51st", "k51")).toBe(false);
    expect(queue.snapshot().pendingCount).toBe(50);
    // The view carries the stored queue itself, which the chat shows as waiting messages.
    expect([queue.snapshot().sessionKey, texts([...queue.snapshot().waiting]).slice(0, 2)]).toEqual(["agent:main:main", ["a", "m1"]]);
    queue.setSession(null);
    expect(queue.enqueue("x", "kx")).toBe(false);
    expect(queue.snapshot()).toEqual({ sessionKey: null, waiting: [], pendingCount: 0, deadLetters: [] });
  });

  it("reads unreadable stored lists as empty", () => {
    localStorage.setItem("openclaw:queue:agent:main:main", "{oops");
    localStorage.setItem("openclaw:dead-letter:agent:main:main", JSON.stringify({ not: "a list" }));
    queue.setSession("other");
    queue.setSession("agent:main:main");
    expect(queue.snapshot()).toEqual({ sessionKey: "agent:main:main", waiting: [], pendingCount: 0, deadLetters: [] });
    expect(queue.enqueue("a", "k")).toBe(true);
  });
});

describe("flush", () => {
  it("sends in order once open, removes what went through, and writing an empty queue removes the key", async () => {
    open = false;
    queue.enqueue("a", "k-a");
    queue.enqueue("b", "k-b");
    await queue.flush();
    expect(sender.sent).toEqual([]);
    open = true;
    await queue.flush();
    expect(sender.sent).toEqual([{ message: "a", idempotencyKey: "k-a" }, { message: "b", idempotencyKey: "k-b" }]);
    expect(localStorage.getItem("openclaw:queue:agent:main:main")).toBeNull();
    expect(queue.snapshot().pendingCount).toBe(0);
  });

  it("reports each message the gateway accepted, and none that failed, then the flush's whole take once its write-back is done", async () => {
    const delivered: string[] = [];
    const flushes: Array<{ taken: string[]; stored: string[] }> = [];
    queue = new OfflineSendQueue({
      send: (m) => sender.send(m),
      isOpen: () => open,
      delivered: (m) => delivered.push(m.idempotencyKey),
      flushed: (taken) => flushes.push({ taken: taken.map((m) => m.idempotencyKey), stored: texts(readQueue("agent:main:main")) }),
    });
    queue.setSession("agent:main:main");
    queue.enqueue("a", "k-a");
    queue.enqueue("bad", "k-bad");
    queue.enqueue("c", "k-c");
    sender.failing.add("bad");
    await queue.flush();
    expect(delivered).toEqual(["k-a", "k-c"]);
    expect(flushes).toEqual([{ taken: ["k-a", "k-c"], stored: ["bad"] }]);
    // A flush in which nothing went through reports no take.
    vi.setSystemTime(Date.now() + 1_000);
    await queue.flush();
    expect(flushes).toHaveLength(1);
  });

  it("waits 1, 2, 5 and 15 s after each failure, then makes a dead letter with the last error", async () => {
    queue.enqueue("bad", "k-bad");
    sender.failing.add("bad");
    const attemptsAt: number[] = [];
    for (const wait of [0, 1_000, 2_000, 5_000, 15_000]) {
      if (wait > 0) {
        vi.setSystemTime(Date.now() + wait - 1);
        await queue.flush();
        expect(sender.sent).toHaveLength(attemptsAt.length);
        vi.setSystemTime(Date.now() + 1);
      }
      await queue.flush();
      attemptsAt.push(Date.now() - T0);
      expect(sender.sent).toHaveLength(attemptsAt.length);
    }
    expect(attemptsAt).toEqual([0, 1_000, 3_000, 8_000, 23_000]);
    expect(readQueue("agent:main:main")).toEqual([]);
    const [dead] = readDeadLetters("agent:main:main");
    expect(dead).toMatchObject({ message: "bad", idempotencyKey: "k-bad", attempts: 5, lastErrorAt: T0 + 23_000 });
    expect(dead.lastErrorMessage).toHaveLength(240);
    expect(queue.snapshot().deadLetters).toHaveLength(1);
  });

  it("puts a failed message behind the ones that were not due, and keeps trying the later due ones", async () => {
    const stored = (message: string, extra: Partial<QueuedMessage> = {}): QueuedMessage => ({
      id: `q_${message}`, sessionKey: "agent:main:main", message, idempotencyKey: `k-${message}`, queuedAt: T0, attempts: 0, ...extra,
    });
    localStorage.setItem(
      "openclaw:queue:agent:main:main",
      JSON.stringify([stored("a"), stored("waiting", { attempts: 1, lastErrorAt: T0, lastErrorMessage: "x" }), stored("b"), stored("c")]),
    );
    queue.setSession(null);
    queue.setSession("agent:main:main");
    sender.failing.add("a");
    vi.setSystemTime(T0 + 999);
    await queue.flush();
    expect(texts(sender.sent as never)).toEqual(["a", "b", "c"]);
    expect(texts(readQueue("agent:main:main"))).toEqual(["waiting", "a"]);
  });

  it("keeps a message queued while a flush runs, after the ones that stay", async () => {
    queue.enqueue("a", "k-a");
    queue.enqueue("b", "k-b");
    sender.failing.add("b");
    sender.hold();
    const flushing = queue.flush();
    await vi.waitFor(() => expect(sender.sent).toHaveLength(1));
    expect(queue.enqueue("typed meanwhile", "k-new")).toBe(true);
    const second = queue.flush(); // not reentrant: does nothing
    sender.release();
    await Promise.all([flushing, second]);
    expect(texts(sender.sent as never)).toEqual(["a", "b"]);
    expect(texts(readQueue("agent:main:main"))).toEqual(["b", "typed meanwhile"]);
    expect(queue.snapshot().pendingCount).toBe(2);
  });

  it("stops flushing a session that is no longer selected and resumes when it is selected again", async () => {
    queue.enqueue("a", "k-a");
    queue.enqueue("b", "k-b");
    sender.hold();
    const flushing = queue.flush();
    await vi.waitFor(() => expect(sender.sent).toHaveLength(1));
    queue.setSession("agent:main:direct:other");
    sender.release();
    await flushing;
    await queue.flush();
    expect(texts(sender.sent as never)).toEqual(["a"]);
    expect(texts(readQueue("agent:main:main"))).toEqual(["b"]);
    queue.setSession("agent:main:main");
    expect(queue.snapshot().pendingCount).toBe(1);
    await queue.flush();
    expect(texts(sender.sent as never)).toEqual(["a", "b"]);
  });
});

describe("dead letters", () => {
  async function deadLetter(text: string) {
    queue.enqueue(text, `k-${text}`);
    sender.failing.add(text);
    for (let i = 0; i < 5; i++) {
      await queue.flush();
      vi.setSystemTime(Date.now() + 15_000);
    }
    sender.failing.delete(text);
    return readDeadLetters("agent:main:main").find((m) => m.message === text)!;
  }

  it("retries with the same idempotency key and fresh counters", async () => {
    const dead = await deadLetter("d");
    sender.sent.length = 0;
    sender.hold();
    expect(queue.retryDeadLetter(dead.id)).toBe(true);
    expect(queue.snapshot().deadLetters).toEqual([]);
    const [waiting] = readQueue("agent:main:main");
    expect(waiting).toEqual({ id: dead.id, sessionKey: dead.sessionKey, message: "d", idempotencyKey: "k-d", queuedAt: dead.queuedAt, attempts: 0 });
    sender.release();
    await vi.waitFor(() => expect(sender.sent).toEqual([{ message: "d", idempotencyKey: "k-d" }]));
    expect(queue.retryDeadLetter("no-such-id")).toBe(false);
  });

  it("leaves a retried letter among the dead letters while the queue is full", async () => {
    const dead = await deadLetter("d");
    open = false;
    for (let i = 0; i < 50; i++) queue.enqueue(`m${i}`, `k${i}`);
    expect(queue.retryDeadLetter(dead.id)).toBe(false);
    expect(readDeadLetters("agent:main:main").map((m) => m.id)).toEqual([dead.id]);
    expect(readQueue("agent:main:main")).toHaveLength(50);
  });

  it("discards one or clears all", async () => {
    const one = await deadLetter("one");
    await deadLetter("two");
    await deadLetter("three");
    queue.discardDeadLetter(one.id);
    expect(texts(readDeadLetters("agent:main:main"))).toEqual(["two", "three"]);
    queue.clearDeadLetters();
    expect(localStorage.getItem("openclaw:dead-letter:agent:main:main")).toBeNull();
    expect(queue.snapshot().deadLetters).toEqual([]);
  });
});

describe("writes", () => {
  const QUEUE_KEY = "openclaw:queue:agent:main:main";
  const DEAD_KEY = "openclaw:dead-letter:agent:main:main";
  /** The writes of the queue's lists (set or removed), in order; `endPageAfter(n)`: the next n reach the storage, later ones do not (the page ended). */
  function watchWrites() {
    const writes: string[] = [];
    let allowed = Infinity;
    const ours = (key: string) => key.startsWith("openclaw:");
    const through = (key: string) => {
      if (!ours(key)) return true;
      writes.push(key);
      return writes.length <= allowed;
    };
    const set = localStorage.setItem.bind(localStorage);
    const remove = localStorage.removeItem.bind(localStorage);
    vi.spyOn(localStorage, "setItem").mockImplementation((key: string, value: string) => {
      if (through(key)) set(key, value);
    });
    vi.spyOn(localStorage, "removeItem").mockImplementation((key: string) => {
      if (through(key)) remove(key);
    });
    return {
      writes,
      endPageAfter(count: number) {
        allowed = writes.length + count;
      },
    };
  }
  afterEach(() => vi.restoreAllMocks());

  it("writes a burst of messages as one write of the queue and tells the view once; the next page finds them all", () => {
    const watch = watchWrites();
    const told = vi.fn();
    queue.subscribe(told);
    queue.batch(() => {
      for (let i = 0; i < 20; i++) expect(queue.enqueue(`m${i}`, `k${i}`)).toBe(true);
      // Inside the burst its own edits are seen (the limit counts them).
      expect(queue.snapshot().pendingCount).toBe(0);
    });
    expect(watch.writes).toEqual([QUEUE_KEY]);
    expect(told).toHaveBeenCalledTimes(1);
    expect(queue.snapshot().pendingCount).toBe(20);
    const nextPage = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open });
    nextPage.setSession("agent:main:main");
    expect(texts([...nextPage.snapshot().waiting])).toEqual(Array.from({ length: 20 }, (_, i) => `m${i}`));
  });

  it("refuses the 51st message of a burst", () => {
    queue.batch(() => {
      for (let i = 0; i < 50; i++) queue.enqueue(`m${i}`, `k${i}`);
      expect(queue.enqueue("one more", "k-more")).toBe(false);
    });
    expect(readQueue("agent:main:main")).toHaveLength(50);
  });

  it.each([
    ["made a dead letter by a flush", DEAD_KEY],
    ["retried from the dead letters", QUEUE_KEY],
  ])("a message %s is written where it goes first: a page ending between the two writes finds it once", async (kind, first) => {
    queue.enqueue("bad", "k-bad");
    sender.failing.add("bad");
    for (let i = 0; i < 4; i++) {
      await queue.flush();
      vi.setSystemTime(Date.now() + 15_000);
    }
    let letter: QueuedMessage | undefined;
    if (kind.startsWith("retried")) {
      await queue.flush();
      letter = readDeadLetters("agent:main:main")[0];
      open = false;
    }
    const watch = watchWrites();
    watch.endPageAfter(1);
    if (letter) queue.retryDeadLetter(letter.id);
    else await queue.flush();
    expect(watch.writes[0]).toBe(first);
    expect(watch.writes).toHaveLength(2);
    vi.restoreAllMocks();
    const nextPage = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open });
    nextPage.setSession("agent:main:main");
    const view = nextPage.snapshot();
    expect([...texts([...view.waiting]), ...texts([...view.deadLetters])]).toEqual(["bad"]);
    // A copy left behind among the dead letters, retried, never makes a second one in the queue.
    const [behind] = readDeadLetters("agent:main:main");
    expect(texts(readQueue("agent:main:main"))).toEqual(["bad"]);
    open = false;
    expect(nextPage.retryDeadLetter(behind.id)).toBe(true);
    expect(texts(readQueue("agent:main:main"))).toEqual(["bad"]);
    expect(readDeadLetters("agent:main:main")).toEqual([]);
  });
});

describe("messages kept for a session", () => {
  it("queue for a session that is not the selected one, and show once it is selected", () => {
    expect(queue.enqueueFor("agent:writer:main", "给写手", "k-w")).toBe(true);
    expect(queue.snapshot().pendingCount).toBe(0);
    expect(texts(readQueue("agent:writer:main"))).toEqual(["给写手"]);
    queue.setSession("agent:writer:main");
    expect(queue.snapshot()).toMatchObject({ sessionKey: "agent:writer:main", pendingCount: 1 });
  });

  it("are listed by session with the newest waiting message, whatever else the storage holds", () => {
    queue.enqueue("a", "k-a");
    vi.setSystemTime(T0 + 5_000);
    queue.enqueueFor("agent:writer:direct:1", "b", "k-b");
    queue.enqueueFor("agent:writer:direct:1", "c", "k-c");
    localStorage.setItem("openclaw:queue:agent:junk:main", "{not json");
    localStorage.setItem("openclaw:draft:agent:main:main", "草稿");
    expect(waitingSessions().sort((x, y) => x.newest - y.newest)).toEqual([
      { sessionKey: "agent:main:main", newest: T0 },
      { sessionKey: "agent:writer:direct:1", newest: T0 + 5_000 },
    ]);
  });
});

describe("a message kept with attachments (its send got no answer)", () => {
  let gateway: string | null = "gw-a";
  beforeEach(() => {
    gateway = "gw-a";
    queue = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open, currentGateway: () => gateway });
    queue.setSession("agent:main:main");
    queue.enqueueFor("agent:main:main", "请看附件", "k-1", { tokens: ["att-1"], gateway: "gw-a" });
  });

  it("goes with its attachments and its key to the gateway that issued them", async () => {
    expect(readQueue("agent:main:main")[0]).toMatchObject({ attachments: ["att-1"], gateway: "gw-a" });
    await queue.flush();
    expect(sender.sent).toEqual([{ message: "请看附件", idempotencyKey: "k-1", attachments: ["att-1"] }]);
  });

  it("never takes old tokens to another gateway: it becomes a dead letter saying so, and a retry sends the text alone", async () => {
    gateway = "gw-b";
    await queue.flush();
    expect(sender.sent).toEqual([]);
    const [letter] = readDeadLetters("agent:main:main");
    expect(letter).toMatchObject({ message: "请看附件", idempotencyKey: "k-1", lastErrorMessage: STALE_ATTACHMENTS_TEXT });
    expect(letter.attachments).toBeUndefined();
    expect(queue.retryDeadLetter(letter.id)).toBe(true);
    await vi.waitFor(() => expect(sender.sent).toEqual([{ message: "请看附件", idempotencyKey: "k-1" }]));
  });

  it.each([
    ["tokens that are not texts", { attachments: [1], gateway: "gw-a" }],
    ["no gateway", { attachments: ["att-1"] }],
  ])("reads a stored message with %s as text only", (_case, fields) => {
    localStorage.setItem("openclaw:queue:agent:x:main", JSON.stringify([{ id: "q_1_abcd", sessionKey: "agent:x:main", message: "m", idempotencyKey: "k", queuedAt: 1, attempts: 0, ...fields }]));
    const [read] = readQueue("agent:x:main");
    expect(read.attachments).toBeUndefined();
    expect(read.gateway).toBeUndefined();
  });
});

describe("a message whose send is out (kept until the gateway answers)", () => {
  const MAIN = "agent:main:main";

  it("is stored with its key before it leaves, neither shown as waiting nor sent by a flush beside its own send", async () => {
    expect(queue.keepOutgoing(MAIN, "在路上", "k-out", { tokens: ["att-1"], gateway: "gw-a" })).toBe(true);
    expect(readQueue(MAIN)).toEqual([expect.objectContaining({ message: "在路上", idempotencyKey: "k-out", attempts: 0, attachments: ["att-1"], gateway: "gw-a" })]);
    expect(queue.snapshot()).toMatchObject({ pendingCount: 0, waiting: [] });
    await queue.flush();
    expect(sender.sent).toEqual([]);
  });

  it.each([
    ["answered (taken or refused): the stored copy goes", "forget", [], 0, []],
    ["without an answer, or never sent: it waits as any queued message and a flush sends it with its key", "release", ["在路上"], 1, [{ message: "在路上", idempotencyKey: "k-out" }]],
  ] as const)("%s", async (_case, outcome, stored, shown, flushed) => {
    queue.enqueue("早先的", "k-early");
    queue.keepOutgoing(MAIN, "在路上", "k-out");
    sender.failing.add("早先的");
    if (outcome === "forget") queue.forgetOutgoing(MAIN, "k-out");
    else queue.releaseOutgoing(MAIN, "k-out");
    expect(texts(readQueue(MAIN)).filter((m) => m !== "早先的")).toEqual(stored);
    expect(queue.snapshot().pendingCount).toBe(1 + shown);
    await queue.flush();
    expect(sender.sent.filter((m) => m.message !== "早先的")).toEqual(flushed);
  });

  it("is found by the next page (a reload, an ended web process): shown waiting and sent once with the same key", async () => {
    queue.keepOutgoing(MAIN, "刷新前发的", "k-out");
    // The page ends before the answer: a new page makes its own queue from what is stored.
    const next = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open });
    next.setSession(MAIN);
    expect(texts([...next.snapshot().waiting])).toEqual(["刷新前发的"]);
    await next.flush();
    await next.flush();
    expect(sender.sent).toEqual([{ message: "刷新前发的", idempotencyKey: "k-out" }]);
    expect(readQueue(MAIN)).toEqual([]);
  });

  it("answered while a flush runs: the flush's write-back does not bring it back", async () => {
    queue.enqueue("a", "k-a");
    queue.keepOutgoing(MAIN, "在路上", "k-out");
    sender.failing.add("a");
    sender.hold();
    const flushing = queue.flush();
    await vi.waitFor(() => expect(sender.sent).toHaveLength(1));
    queue.keepOutgoing(MAIN, "也在路上", "k-out-2");
    queue.forgetOutgoing(MAIN, "k-out");
    sender.release();
    await flushing;
    expect(texts(sender.sent as never)).toEqual(["a"]);
    expect(texts(readQueue(MAIN))).toEqual(["a", "也在路上"]);
    expect(queue.snapshot().pendingCount).toBe(1);
  });

  it("is refused when 50 messages already wait there: nothing is stored", () => {
    open = false;
    for (let i = 0; i < 50; i++) queue.enqueue(`m${i}`, `k${i}`);
    expect(queue.keepOutgoing(MAIN, "第 51 条", "k-51")).toBe(false);
    expect(readQueue(MAIN)).toHaveLength(50);
    expect(readQueue(MAIN).some((m) => m.idempotencyKey === "k-51")).toBe(false);
  });
});

describe("after another user has taken the stored state", () => {
  const MAIN = "agent:main:main";
  const taken = () => claimStoredState("bob:ent-2", [localStorage, sessionStorage]);
  beforeEach(() => {
    localStorage.setItem("openclaw:owner", "alice:ent-1");
    queue = new OfflineSendQueue({ send: (m) => sender.send(m), isOpen: () => open });
    queue.setSession(MAIN);
  });

  // What the first user's page does once the change of user has torn its connection down.
  const lateWrites: Array<[string, () => Promise<unknown> | unknown]> = [
    ["a send released after its call failed", () => queue.releaseOutgoing(MAIN, "k-out")],
    ["a send answered", () => queue.forgetOutgoing(MAIN, "k-out")],
    ["a message queued", () => queue.enqueueFor(MAIN, "后来排队的", "k-late")],
    ["a flush", () => queue.flush()],
  ];

  it.each(lateWrites)("%s writes nothing of the first user's into the storage", async (_case, write) => {
    queue.keepOutgoing(MAIN, "她的消息", "k-out");
    queue.enqueue("她排队的", "k-q");
    expect(taken()).toBe(true);
    expect(localStorage.getItem("openclaw:queue:" + MAIN)).toBeNull();
    await write();
    expect(localStorage.getItem("openclaw:queue:" + MAIN)).toBeNull();
    expect(localStorage.getItem("openclaw:dead-letter:" + MAIN)).toBeNull();
    expect(sender.sent).toEqual([]);
  });

  it("a flush that was sending when the user changed stops, and its write-back is dropped", async () => {
    queue.enqueue("a", "k-a");
    queue.enqueue("b", "k-b");
    sender.failing.add("a");
    sender.hold();
    const flushing = queue.flush();
    await vi.waitFor(() => expect(sender.sent).toHaveLength(1));
    taken();
    sender.release();
    await flushing;
    expect(texts(sender.sent as never)).toEqual(["a"]);
    expect(localStorage.getItem("openclaw:queue:" + MAIN)).toBeNull();
  });
});
