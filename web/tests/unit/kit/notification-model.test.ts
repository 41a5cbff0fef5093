import { afterEach, describe, expect, it, vi } from "vitest";
import {
  actionLinkOf,
  BUILT_IN_CATEGORIES,
  categoryOf,
  createNotificationAdapter,
  mergeCategories,
  relativeTime,
  SeenIds,
  type NotificationRecord,
  withNewest,
} from "../../../src/components/notifications/notification-model";
import { createCoreApiClient } from "../../../src/lib/api/core-api-client";
import { answerRaw, useFakeCore } from "../support/fake-core";

const { core } = useFakeCore();
afterEach(() => {
  vi.unstubAllGlobals();
});

function adapterAnswering(reply: unknown, stream?: Parameters<typeof createNotificationAdapter>[1]) {
  answerRaw(
    core,
    (path) => path.startsWith("/api/v1/notifications"),
    reply === 204 ? { status: 204 } : { status: 200, body: JSON.stringify(reply), contentType: "application/json" },
  );
  const { request } = createCoreApiClient({ baseUrl: core.url, tokenProvider: () => "tok" });
  return createNotificationAdapter(request, stream);
}

type FakeSource = { onmessage?: (e: { data: string }) => void; closed: boolean };

/** Puts a recording EventSource in place; returns what each construction was given. */
function stubEventSource() {
  const opened: Array<{ url: string; withCredentials: boolean | undefined; source: FakeSource }> = [];
  vi.stubGlobal(
    "EventSource",
    class {
      onmessage?: (e: { data: string }) => void;
      closed = false;
      constructor(url: string, init?: { withCredentials: boolean }) {
        opened.push({ url, withCredentials: init?.withCredentials, source: this });
      }
      close() {
        this.closed = true;
      }
    },
  );
  return opened;
}

describe("notification adapter", () => {
  it.each([
    [3, 3],
    [{ count: 3 }, 3],
    [{}, 0],
    [{ count: "3" }, 0],
  ])("reads the unread count from %j as %i", async (reply, count) => {
    await expect(adapterAnswering(reply).unreadCount()).resolves.toBe(count);
  });

  it("lists with the defaults and fills missing fields", async () => {
    const adapter = adapterAnswering({ data: [{ id: 7, title: "t" }, { title: "no id" }, null] });
    const list = await adapter.list();
    expect(core.log[0].query).toBe("?limit=20");
    expect(list).toEqual({
      data: [{ id: "7", title: "t", body: "", isRead: false, createdAt: "", category: undefined, type: undefined, severity: undefined, data: undefined }],
      total: 0,
      unread: 0,
    });
    await adapter.list({ category: "order", unread: true, limit: 5 });
    expect(core.log[1].query).toBe("?category=order&unread=true&limit=5");
  });

  it("sends the inbox operations to their addresses", async () => {
    const adapter = adapterAnswering(204);
    await adapter.clear();
    await adapter.clear(true);
    await adapter.markRead("a/b");
    await adapter.markAllRead();
    await adapter.remove("n1");
    expect(core.log.map((r) => `${r.method} ${r.path}${r.query}`)).toEqual([
      "DELETE /api/v1/notifications/clear",
      "DELETE /api/v1/notifications/clear?onlyRead=true",
      "PATCH /api/v1/notifications/a%2Fb/read",
      "POST /api/v1/notifications/read-all",
      "DELETE /api/v1/notifications/n1",
    ]);
  });

  it("streams notifications and counts, ignoring what it cannot read", async () => {
    const opened = stubEventSource();
    const adapter = adapterAnswering({}, { baseUrl: "http://core.test/", tokenProvider: async () => "a b" });
    const notifications: NotificationRecord[] = [];
    const counts: number[] = [];
    const unsubscribe = adapter.subscribe!({ onNotification: (r) => notifications.push(r), onUnread: (n) => counts.push(n) });
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    expect(opened[0].url).toBe("http://core.test/api/v1/notifications/stream?access_token=a%20b");
    expect(opened[0].withCredentials).toBe(true);
    const send = (data: string) => opened[0].source.onmessage?.({ data });
    send('{"kind":"notification","payload":{"id":"n1","title":"hi"}}');
    send('{"kind":"unread","payload":{"count":4}}');
    send('{"kind":"unread","payload":{}}');
    send("garbage{");
    send('{"kind":"other"}');
    send('{"kind":"notification","payload":"not a record"}');
    expect(notifications.map((n) => n.id)).toEqual(["n1"]);
    expect(counts).toEqual([4, 0]);
    unsubscribe();
    expect(opened[0].source.closed).toBe(true);
  });

  it("streams from the development core without a configured base, and without a token leaves out the query", async () => {
    const opened = stubEventSource();
    adapterAnswering({}, { tokenProvider: () => null }).subscribe!({ onNotification: () => {}, onUnread: () => {} });
    await vi.waitFor(() => expect(opened.map((o) => o.url)).toEqual(["http://localhost:8080/api/v1/notifications/stream"]));
  });

  it("opens no stream when unsubscribed before the token arrives", async () => {
    const opened = stubEventSource();
    let give: (t: string) => void = () => {};
    const adapter = adapterAnswering({}, { tokenProvider: () => new Promise<string>((r) => (give = r)) });
    const unsubscribe = adapter.subscribe!({ onNotification: () => {}, onUnread: () => {} });
    unsubscribe();
    give("tok");
    await new Promise((r) => setTimeout(r, 0));
    expect(opened).toEqual([]);
  });
});

describe("categories and times", () => {
  const categories = mergeCategories();
  it.each([
    [{ type: "order.paid" }, "订单"],
    [{ category: "products", type: "order.paid" }, "商品"],
    [{ type: "health" }, "健康度"],
    [{ type: "nothing.known" }, undefined],
    [{}, undefined],
  ])("%j gets the tag %s", (record, label) => {
    expect(categoryOf(record, categories)?.fallback).toBe(label);
  });

  it("lets a caller's category replace a built-in one", () => {
    const merged = mergeCategories([{ key: "order", fallback: "Orders", color: "#000", bg: "#fff" }]);
    expect(merged).toHaveLength(BUILT_IN_CATEGORIES.length);
    expect(categoryOf({ type: "order.paid" }, merged)?.fallback).toBe("Orders");
  });

  const now = Date.parse("2026-12-14T12:00:00Z");
  it.each([
    [30 * 1000, "刚刚"],
    [59 * 60_000, "59 分钟前"],
    [61 * 60_000, "1 小时前"],
    [49 * 3600_000, "2 天前"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(relativeTime(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  it("shows nothing for a missing or unreadable time", () => {
    expect(relativeTime(undefined, now)).toBe("");
    expect(relativeTime("yesterday-ish", now)).toBe("");
  });

  it.each([
    [{ link: "https://shop.test/orders/1" }, "https://shop.test/orders/1"],
    [{ url: "http://shop.test/x" }, "http://shop.test/x"],
    [{ link: "javascript:alert(1)" }, null],
    [{ link: "/relative" }, null],
    [{ link: 42 }, null],
    [undefined, null],
  ])("action link of %j is %s", (data, link) => {
    expect(actionLinkOf({ id: "1", title: "", body: "", isRead: false, createdAt: "", data } as NotificationRecord)).toBe(link);
  });
});

describe("pushed records", () => {
  const record = (id: string, title = id) => ({ id, title, body: "", isRead: false, createdAt: "" });
  it.each([
    [[], record("n1"), ["n1:n1"]],
    [[record("a"), record("b")], record("n1"), ["n1:n1", "a:a", "b:b"]],
    [[record("a"), record("n1", "old"), record("b")], record("n1", "new"), ["n1:new", "a:a", "b:b"]],
  ])("puts the pushed record first, in place of its older copy (case %#)", (list, pushed, expected) => {
    expect(withNewest(list, pushed).map((r) => `${r.id}:${r.title}`)).toEqual(expected);
  });
});

describe("toast memory", () => {
  it("toasts an id once until 500 newer ids have pushed it out", () => {
    const seen = new SeenIds();
    expect(seen.add("first")).toBe(true);
    expect(seen.add("first")).toBe(false);
    for (let i = 0; i < 499; i += 1) seen.add(`n${i}`);
    expect(seen.add("first")).toBe(false);
    seen.add("one-more");
    expect(seen.add("first")).toBe(true);
  });
});
