import { describe, expect, it } from "vitest";
import {
  counted,
  emptyLedger,
  listAnswered,
  listAsked,
  made,
  shownCount,
  ticked,
  type InboxChange,
  type InboxLedger,
} from "../../../src/components/notifications/inbox-ledger";
import type { NotificationRecord } from "../../../src/components/notifications/notification-model";

const record = (id: string, isRead = false): NotificationRecord => ({ id, title: id, body: "", isRead, createdAt: "" });

/** What happens, in order, as the steps of one run: each takes a stamp where the code takes one. */
type Step =
  | { count: number; askedAs?: string } // a count reply to the ask named `askedAs`, or a pushed count
  | { ask: string } // a count or list ask leaves
  | { send: string } // a change leaves
  | { took: string; change: InboxChange }; // the platform took the change sent as `took`

function run(steps: Step[], start = 3): InboxLedger {
  let ledger = ticked(emptyLedger());
  ledger = counted(ledger, start, ledger.clock);
  const stamps = new Map<string, number>();
  for (const step of steps) {
    if ("ask" in step || "send" in step) {
      ledger = ticked(ledger);
      stamps.set("ask" in step ? step.ask : step.send, ledger.clock);
    } else if ("took" in step) {
      ledger = made(ledger, step.change, stamps.get(step.took)!);
    } else if (step.askedAs) {
      ledger = counted(ledger, step.count, stamps.get(step.askedAs)!);
    } else {
      ledger = ticked(ledger);
      ledger = counted(ledger, step.count, ledger.clock);
    }
  }
  return ledger;
}

const read: InboxChange = { kind: "read", id: "n1" };
const readAll: InboxChange = { kind: "read-all" };

describe("the unread count", () => {
  // 3 unread; the platform pushes its new count while a mark runs, after its reply, or never.
  it.each([
    ["one mark, the count pushed before its reply", [{ send: "m" }, { count: 2 }, { took: "m", change: read }], 2],
    ["one mark, the count pushed after its reply", [{ send: "m" }, { took: "m", change: read }, { count: 2 }], 2],
    ["one mark, no count pushed", [{ send: "m" }, { took: "m", change: read }], 2],
    ["all read, the count pushed before its reply", [{ send: "m" }, { count: 0 }, { took: "m", change: readAll }], 0],
    ["all read, the count pushed after its reply", [{ send: "m" }, { took: "m", change: readAll }, { count: 0 }], 0],
    ["all read, no count pushed", [{ send: "m" }, { took: "m", change: readAll }], 0],
    ["a failed mark, a count pushed while it ran", [{ send: "m" }, { count: 3 }], 3],
    ["a failed mark, no count pushed", [{ send: "m" }], 3],
    // A newer notification after the mark: the pushed count is the truth, whenever it comes.
    ["one mark, then a new notification pushed after its reply", [{ send: "m" }, { took: "m", change: read }, { count: 3 }], 3],
    ["one mark, then a new notification pushed before its reply", [{ send: "m" }, { count: 3 }, { took: "m", change: read }], 3],
    // Asked before the mark left, answered after its reply: that count lacks the mark.
    ["a count asked before the mark, answered after its reply", [{ ask: "poll" }, { send: "m" }, { took: "m", change: read }, { count: 3, askedAs: "poll" }], 2],
    ["a count asked while the mark ran, answered before its reply", [{ send: "m" }, { ask: "poll" }, { count: 2, askedAs: "poll" }, { took: "m", change: read }], 2],
    // An answer older than the count shown does not replace it.
    ["a count asked before a pushed one, answered after it", [{ ask: "poll" }, { count: 5 }, { count: 4, askedAs: "poll" }], 5],
    ["two marks at once, each count pushed before its reply", [{ send: "a" }, { send: "b" }, { count: 2 }, { took: "a", change: read }, { count: 1 }, { took: "b", change: { kind: "read", id: "n2" } }], 1],
    ["two marks at once, no count pushed", [{ send: "a" }, { send: "b" }, { took: "b", change: { kind: "read", id: "n2" } }, { took: "a", change: read }], 1],
    ["a deleted unread notification, its count never pushed", [{ send: "d" }, { took: "d", change: { kind: "remove", id: "n1", wasUnread: true } }], 2],
    ["a deleted read notification", [{ send: "d" }, { took: "d", change: { kind: "remove", id: "n9", wasUnread: false } }], 3],
    ["cleared, the count pushed before the reply", [{ send: "c" }, { count: 0 }, { took: "c", change: { kind: "clear" } }], 0],
  ] as Array<[string, Step[], number]>)("%s: %s", (_name, steps, shown) => {
    expect(shownCount(run(steps))).toBe(shown);
  });

  it("never shows less than 0, and forgets changes every answer holds", () => {
    const ledger = run([{ send: "a" }, { send: "b" }, { took: "a", change: read }, { took: "b", change: read }], 1);
    expect(shownCount(ledger)).toBe(0);
    expect(run([{ send: "a" }, { took: "a", change: read }, { count: 2 }]).made).toEqual([]);
  });
});

describe("a list answer", () => {
  it.each([
    ["asked before a mark that was taken before the answer came: the mark stays", "before", ["n1:read", "n2"]],
    ["asked after the mark left: the answer holds it", "after", ["n1", "n2"]],
  ])("%s", (_name, when, expected) => {
    let ledger = ticked(emptyLedger());
    let askedAt = 0;
    const ask = () => {
      ledger = ticked(ledger);
      askedAt = ledger.clock;
      ledger = listAsked(ledger, askedAt);
    };
    if (when === "before") ask();
    ledger = ticked(ledger);
    const sentAt = ledger.clock;
    if (when === "after") ask();
    ledger = made(ledger, { kind: "read", id: "n1" }, sentAt);
    const shown = listAnswered(ledger, [record("n1"), record("n2")], askedAt);
    expect(shown.map((r) => `${r.id}${r.isRead ? ":read" : ""}`)).toEqual(expected);
  });

  it("an answer asked before a deletion and a clearing shows neither the deleted entry nor the cleared ones", () => {
    let ledger = ticked(emptyLedger());
    const askedAt = ledger.clock;
    ledger = listAsked(ledger, askedAt);
    ledger = ticked(ledger);
    ledger = made(ledger, { kind: "remove", id: "n2", wasUnread: true }, ledger.clock);
    expect(listAnswered(ledger, [record("n1"), record("n2")], askedAt).map((r) => r.id)).toEqual(["n1"]);
    ledger = ticked(ledger);
    ledger = made(ledger, { kind: "clear" }, ledger.clock);
    expect(listAnswered(ledger, [record("n1"), record("n2")], askedAt)).toEqual([]);
  });
});
