import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NotificationBell } from "../../../src/components/notifications/NotificationBell";
import { NotificationPanel } from "../../../src/components/notifications/NotificationPanel";
import type { NotificationAdapter, NotificationRecord } from "../../../src/components/notifications/notification-model";
import { renderInCache as render } from "../support/request-cache";

const record = (id: string, extra: Partial<NotificationRecord> = {}): NotificationRecord => ({
  id,
  title: `title ${id}`,
  body: `body ${id}`,
  isRead: false,
  createdAt: new Date().toISOString(),
  ...extra,
});

function fakeAdapter(records: NotificationRecord[], unread = 1) {
  const handlers: Array<Parameters<NonNullable<NotificationAdapter["subscribe"]>>[0]> = [];
  const adapter: NotificationAdapter & { calls: string[] } = {
    calls: [],
    list: async (options) => {
      adapter.calls.push(`list ${options?.limit}`);
      return { data: records, total: records.length, unread };
    },
    unreadCount: async () => unread,
    markRead: async (id) => void adapter.calls.push(`read ${id}`),
    markAllRead: async () => void adapter.calls.push("read-all"),
    remove: async (id) => void adapter.calls.push(`remove ${id}`),
    clear: async () => void adapter.calls.push("clear"),
    subscribe: (h) => {
      handlers.push(h);
      return () => {};
    },
  };
  return { adapter, push: (r: NotificationRecord) => act(() => handlers.forEach((h) => h.onNotification(r))) };
}

describe("notification bell", () => {
  it("shows the tabs only when the list holds an alert", async () => {
    const { adapter } = fakeAdapter([record("m1")]);
    const view = render(<NotificationBell adapter={adapter} />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    expect(screen.queryByRole("tab")).toBeNull();
    view.unmount();
    const withAlert = fakeAdapter([record("m1"), record("w1", { severity: "warning" })]);
    render(<NotificationBell adapter={withAlert.adapter} />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["消息", "预警"]);
    expect(screen.getAllByTestId("bell-row")).toHaveLength(1);
  });

  it("colours the unread dot by severity, and with the accent for any other value", async () => {
    const { adapter } = fakeAdapter([
      record("c1", { severity: "critical" }),
      record("i1", { severity: "toString" }),
      record("r1", { severity: "warning", isRead: true }),
    ]);
    render(<NotificationBell adapter={adapter} accent="#123456" />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    const dot = (title: string) => (screen.getByText(title).closest("li")!.firstElementChild as HTMLElement).style.background;
    fireEvent.click(screen.getByRole("tab", { name: "预警" }));
    expect([dot("title c1"), dot("title r1")]).toEqual(["#ef4444", "transparent"]);
    fireEvent.click(screen.getByRole("tab", { name: "消息" }));
    expect(dot("title i1")).toBe("#123456");
  });

  it("marks an entry read on click, lowers the count and opens the center at it", async () => {
    const { adapter } = fakeAdapter([record("m1")], 1);
    render(<NotificationBell adapter={adapter} />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    expect(screen.getByTestId("notification-badge").textContent).toBe("1");
    fireEvent.click(await screen.findByTestId("bell-row"));
    await waitFor(() => expect(screen.queryByTestId("notification-badge")).toBeNull());
    expect(adapter.calls).toEqual(["list 20", "read m1", "list 100"]);
    expect(screen.getByTestId("notification-center")).toBeTruthy();
    expect(screen.getByTestId("notification-detail").textContent).toContain("title m1");
  });

  it("toasts a pushed notification once for 4.5 s, and a repeat of it only updates the open list", async () => {
    vi.useFakeTimers();
    try {
      const { adapter, push } = fakeAdapter([record("m1")], 1);
      render(<NotificationBell adapter={adapter} />);
      await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
      push(record("p1", { title: "新订单" }));
      expect(screen.getByTestId("notification-toast").textContent).toContain("新订单");
      act(() => vi.advanceTimersByTime(4499));
      expect(screen.queryByTestId("notification-toast")).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByTestId("notification-toast")).toBeNull();

      push(record("p1", { title: "新订单（更新）" }));
      // The request cache tells the list's readers a task later.
      act(() => vi.advanceTimersByTime(0));
      expect(screen.queryByTestId("notification-toast")).toBeNull();
      expect(screen.getAllByTestId("bell-row").map((row) => row.textContent?.includes("新订单（更新）"))).toEqual([true, false]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("marks a clicked toast read, but not one opened with the keyboard", async () => {
    vi.useFakeTimers();
    try {
      const { adapter, push } = fakeAdapter([], 0);
      render(<NotificationBell adapter={adapter} onAction={async () => true} />);
      push(record("t1"));
      await act(async () => fireEvent.click(screen.getByTestId("notification-toast")));
      expect(adapter.calls).toEqual(["read t1"]);
      push(record("t2"));
      await act(async () => fireEvent.keyDown(screen.getByTestId("notification-toast"), { key: "Enter" }));
      expect(adapter.calls).toEqual(["read t1"]);
      expect(screen.queryByTestId("notification-toast")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  /** An adapter whose list replies wait until the test settles them, one by one. */
  function heldListAdapter() {
    const { adapter } = fakeAdapter([], 3);
    const replies: Array<{ resolve: (records: NotificationRecord[]) => void; reject: () => void }> = [];
    adapter.list = () =>
      new Promise((resolve, reject) => {
        replies.push({ resolve: (records) => resolve({ data: records, total: records.length, unread: 3 }), reject: () => reject(new Error("down")) });
      });
    return { adapter, replies };
  }

  it.each([
    ["the popover", (adapter: NotificationAdapter) => render(<NotificationBell adapter={adapter} />), () => screen.getByTestId("notification-bell")],
    ["the center", (adapter: NotificationAdapter) => render(<NotificationPanel adapter={adapter} open onClose={() => {}} />), null],
  ] as const)("%s says it is loading, then that the load failed with a retry, and \"暂无消息\" only for an empty reply", async (_name, show, opener) => {
    const { adapter, replies } = heldListAdapter();
    show(adapter);
    if (opener) await act(async () => fireEvent.click(opener()));
    expect(screen.getByTestId("notification-list-loading").textContent).toBe("加载中…");
    expect(screen.queryByText("暂无消息")).toBeNull();
    await act(async () => replies[0].reject());
    expect((await screen.findByTestId("notification-list-failed")).textContent).toContain("消息加载失败");
    expect(screen.queryByText("暂无消息")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "重试" })));
    expect(replies).toHaveLength(2);
    await screen.findByTestId("notification-list-loading");
    await act(async () => replies[1].resolve([]));
    await screen.findByText("暂无消息");
    expect(screen.queryByTestId("notification-list-failed")).toBeNull();
  });

  it("applies only the newest list reply of the popover", async () => {
    const { adapter, replies } = heldListAdapter();
    render(<NotificationBell adapter={adapter} />);
    const bell = screen.getByTestId("notification-bell");
    const openAndClose = async () => {
      await act(async () => fireEvent.click(bell));
      await act(async () => fireEvent.click(bell));
    };
    await openAndClose();
    // Opened again while the first list is awaited: the same ask goes on.
    await act(async () => fireEvent.click(bell));
    expect(replies).toHaveLength(1);
    await act(async () => replies[0].resolve([record("first")]));
    await screen.findByText("title first");
    await act(async () => fireEvent.click(bell));
    await openAndClose();
    await act(async () => fireEvent.click(bell));
    expect(replies).toHaveLength(3);
    await act(async () => replies[2].resolve([record("new")]));
    await screen.findByText("title new");
    await act(async () => replies[1].resolve([record("old")]));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(screen.getAllByTestId("bell-row").map((row) => row.textContent)).toEqual([expect.stringContaining("title new")]);
  });
});

// The bell and the center show one inbox: what one of them reads, marks or deletes, the other shows at once.
describe("notification bell and center", () => {
  const badge = () => screen.queryByTestId("notification-badge")?.textContent ?? null;

  async function openCenterFromBell(adapter: NotificationAdapter) {
    render(<NotificationBell adapter={adapter} />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "查看全部 →" })));
    const center = screen.getByTestId("notification-center");
    await waitFor(() => expect(within(center).queryAllByTestId("center-row").length).toBeGreaterThan(0));
    return center;
  }

  it("the popover asks for 20 and the center for 100 at each opening, and the badge follows the center's read marks", async () => {
    const { adapter } = fakeAdapter([record("m1"), record("m2"), record("r1", { isRead: true })], 2);
    const center = await openCenterFromBell(adapter);
    expect(adapter.calls).toEqual(["list 20", "list 100"]);
    expect(badge()).toBe("2");
    expect(within(center).getByText("2 未读")).toBeTruthy();
    await act(async () => fireEvent.click(within(center).getByText("title m1")));
    expect(adapter.calls.at(-1)).toBe("read m1");
    await waitFor(() => expect(badge()).toBe("1"));
    expect(within(center).getByText("1 未读")).toBeTruthy();
    await act(async () => fireEvent.click(within(center).getByRole("button", { name: "全部已读" })));
    await waitFor(() => expect(badge()).toBeNull());
    expect(within(center).getByText("已全部读完")).toBeTruthy();
  });

  it("the badge follows a deleted unread notification and a cleared list", async () => {
    const { adapter } = fakeAdapter([record("m1"), record("m2"), record("r1", { isRead: true })], 2);
    const center = await openCenterFromBell(adapter);
    await act(async () => fireEvent.click(within(center).getByText("title r1")));
    await act(async () => fireEvent.click(within(screen.getByTestId("notification-detail")).getByRole("button", { name: "删除" })));
    await waitFor(() => expect(within(center).queryByText("title r1")).toBeNull());
    expect(badge()).toBe("2");
    await act(async () => fireEvent.click(within(center).getByText("title m2")));
    await waitFor(() => expect(badge()).toBe("1"));
    const m1 = within(center).getByText("title m1").closest("li") as HTMLElement;
    await act(async () => fireEvent.click(within(m1).getByRole("button", { name: "delete" })));
    await waitFor(() => expect(badge()).toBeNull());
    await act(async () => fireEvent.click(within(center).getByRole("button", { name: "清空" })));
    await within(center).findByText("暂无消息");
    expect(badge()).toBeNull();
    expect(adapter.calls.filter((call) => call.startsWith("remove") || call === "clear")).toEqual(["remove r1", "remove m1", "clear"]);
  });

  it("a failed mark leaves the badge and both lists as they were", async () => {
    const { adapter } = fakeAdapter([record("m1")], 1);
    adapter.markRead = async () => {
      throw new Error("down");
    };
    const center = await openCenterFromBell(adapter);
    await act(async () => fireEvent.click(within(center).getByText("title m1")));
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(badge()).toBe("1");
    expect(within(center).getByText("1 未读")).toBeTruthy();
  });

  it("the popover shows what the center marked read, without asking the platform first", async () => {
    const { adapter } = fakeAdapter([record("m1"), record("m2")], 2);
    const center = await openCenterFromBell(adapter);
    await act(async () => fireEvent.click(within(center).getByRole("button", { name: "全部已读" })));
    await within(center).findByText("已全部读完");
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    expect(screen.queryByTestId("notification-center")).toBeNull();
    // The popover opens on the shared list while its own ask is on the way.
    adapter.list = () => new Promise(() => {});
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    const rows = screen.getAllByTestId("bell-row");
    expect(rows.map((row) => (row.firstElementChild as HTMLElement).style.background)).toEqual(["transparent", "transparent"]);
  });
});

// The badge is the platform's count: a count it pushes replaces the shown one, and a mark lowers
// only what the platform has not counted yet, whichever of the two comes first.
describe("the badge after a mark in the center", () => {
  const badge = () => screen.queryByTestId("notification-badge")?.textContent ?? "0";

  it.each([
    ["one mark", "before", "2"],
    ["one mark", "after", "2"],
    ["one mark", "never", "2"],
    ["all read", "before", "0"],
    ["all read", "after", "0"],
    ["all read", "never", "0"],
    ["a failed mark", "before", "3"],
    ["a failed mark", "never", "3"],
  ] as const)("%s, the platform's count pushed %s its reply: badge %s", async (mark, pushed, expected) => {
    const records = [record("m1"), record("m2"), record("m3")];
    const handlers: Array<Parameters<NonNullable<NotificationAdapter["subscribe"]>>[0]> = [];
    let settle: { resolve: () => void; reject: (error: Error) => void } | null = null;
    const held = () => new Promise<void>((resolve, reject) => void (settle = { resolve, reject }));
    const adapter: NotificationAdapter = {
      list: async ({ limit = 20 } = {}) => ({ data: records.slice(0, limit), total: 3, unread: 3 }),
      unreadCount: async () => 3,
      markRead: held,
      markAllRead: held,
      remove: async () => {},
      clear: async () => {},
      subscribe: (h) => {
        handlers.push(h);
        return () => handlers.splice(handlers.indexOf(h), 1);
      },
    };
    // What the platform counts once it has taken the mark.
    const platformCount = mark === "one mark" ? 2 : mark === "all read" ? 0 : 3;
    const push = () => act(() => handlers.forEach((h) => h.onUnread(platformCount)));

    render(<NotificationBell adapter={adapter} />);
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "查看全部 →" })));
    const center = screen.getByTestId("notification-center");
    await within(center).findByText("3 未读");
    expect(badge()).toBe("3");

    if (mark === "all read") fireEvent.click(within(center).getByRole("button", { name: "全部已读" }));
    else fireEvent.click(within(center).getByText("title m1"));
    expect(settle).not.toBeNull();
    if (pushed === "before") push();
    if (mark === "a failed mark") {
      await act(async () => settle!.reject(new Error("down")));
      // The failure is in: a row is marked read only on success.
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
      expect(within(center).getByText("3 未读")).toBeTruthy();
    } else {
      await act(async () => settle!.resolve());
      await within(center).findByText(mark === "all read" ? "已全部读完" : "2 未读");
    }
    expect(badge()).toBe(expected);
    if (pushed === "after") push();
    expect(badge()).toBe(expected);
  });
});

describe("a list answered after a mark", () => {
  it("the popover's list asked before a mark in the center keeps the entry read and the count lowered", async () => {
    const { adapter } = fakeAdapter([record("m1"), record("m2")], 2);
    const answer = adapter.list;
    render(<NotificationBell adapter={adapter} />);
    const bell = screen.getByTestId("notification-bell");
    await act(async () => fireEvent.click(bell));
    await waitFor(() => expect(screen.getAllByTestId("bell-row")).toHaveLength(2));
    await act(async () => fireEvent.click(bell));
    // Opened again: the popover's list is held while the center marks the first entry read.
    let held: (() => void) | null = null;
    adapter.list = (options) =>
      options?.limit === 20 ? new Promise((resolve) => void (held ??= () => resolve({ data: [record("m1"), record("m2")], total: 2, unread: 2 }))) : answer(options);
    await act(async () => fireEvent.click(bell));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "查看全部 →" })));
    const center = screen.getByTestId("notification-center");
    await act(async () => fireEvent.click(await within(center).findByText("title m1")));
    await within(center).findByText("1 未读");
    expect(screen.getByTestId("notification-badge").textContent).toBe("1");
    await act(async () => held!());
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    // The next opening's ask never answers: the popover shows the list it has.
    await act(async () => fireEvent.click(bell));
    const dots = screen.getAllByTestId("bell-row").map((row) => (row.firstElementChild as HTMLElement).style.background);
    expect(dots[0]).toBe("transparent");
    expect(dots[1]).not.toBe("transparent");
    expect(screen.getByTestId("notification-badge").textContent).toBe("1");
  });
});

describe("what the views show of a list", () => {
  it.each(["loading", "failed"] as const)("the center, while its list is %s, shows nothing of the list of its last opening", async (state) => {
    const records = [record("m1"), record("m2"), record("r1", { isRead: true })];
    let hold: { reject: () => void } | null = null;
    const adapter = fakeAdapter(records, 2).adapter;
    const answer = adapter.list;
    const view = render(<NotificationPanel adapter={adapter} open onClose={() => {}} />);
    const center = screen.getByTestId("notification-center");
    await within(center).findByText("2 未读");
    expect(within(center).getByRole("button", { name: "全部 3" })).toBeTruthy();

    adapter.list = () => new Promise((_resolve, reject) => void (hold = { reject: () => reject(new Error("down")) }));
    view.rerender(<NotificationPanel adapter={adapter} open={false} onClose={() => {}} />);
    view.rerender(<NotificationPanel adapter={adapter} open onClose={() => {}} />);
    const reopened = screen.getByTestId("notification-center");
    if (state === "failed") {
      await act(async () => hold!.reject());
      await within(reopened).findByTestId("notification-list-failed");
    } else {
      within(reopened).getByTestId("notification-list-loading");
    }
    expect(within(reopened).getByTestId("center-subtitle").textContent).toBe("");
    expect(within(reopened).queryByText(/^\d+ 未读$/)).toBeNull();
    // The filters stay, without counts.
    for (const filter of ["全部", "未读", "预警"]) within(reopened).getByRole("button", { name: filter });
    expect(within(reopened).queryByRole("button", { name: /^(全部|未读|预警) \d+$/ })).toBeNull();
    expect(within(reopened).getByRole("button", { name: "清空" })).toHaveProperty("disabled", true);
    expect(within(reopened).getByRole("button", { name: "全部已读" })).toHaveProperty("disabled", true);
    expect(within(reopened).queryAllByTestId("center-row")).toEqual([]);

    adapter.list = answer;
    if (state === "failed") {
      await act(async () => fireEvent.click(within(reopened).getByRole("button", { name: "重试" })));
      await within(reopened).findByText("2 未读");
      expect(within(reopened).getByRole("button", { name: "清空" })).toHaveProperty("disabled", false);
    }
  });

  it("the popover lists the 20 newest after opening, and keeps up to 50 as events arrive", async () => {
    const inbox = Array.from({ length: 60 }, (_, i) => record(`n${i}`));
    const { adapter, push } = fakeAdapter(inbox, 60);
    const answer = adapter.list;
    adapter.list = async (options) => {
      const reply = await answer(options);
      return { ...reply, data: inbox.slice(0, options?.limit ?? 20) };
    };
    render(<NotificationBell adapter={adapter} />);
    // The center first: its list of 100 must not become the popover's.
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "查看全部 →" })));
    await waitFor(() => expect(within(screen.getByTestId("notification-center")).getAllByTestId("center-row")).toHaveLength(60));
    await act(async () => fireEvent.keyDown(window, { key: "Escape" }));
    await act(async () => fireEvent.click(screen.getByTestId("notification-bell")));
    await waitFor(() => expect(screen.queryByTestId("notification-list-loading")).toBeNull());
    expect(screen.getAllByTestId("bell-row").map((row) => row.querySelector(".truncate")?.textContent)).toEqual(inbox.slice(0, 20).map((r) => r.title));
    for (let i = 0; i < 40; i++) push(record(`live${i}`));
    await waitFor(() => expect(screen.getAllByTestId("bell-row")[0].textContent).toContain("title live39"));
    expect(screen.getAllByTestId("bell-row")).toHaveLength(50);
  });
});
