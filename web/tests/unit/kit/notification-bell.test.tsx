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
    expect(adapter.calls).toEqual(["list 100", "read m1", "list 100"]);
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

  it("ask for one list of 100 at each opening, and the badge follows the center's read marks", async () => {
    const { adapter } = fakeAdapter([record("m1"), record("m2"), record("r1", { isRead: true })], 2);
    const center = await openCenterFromBell(adapter);
    expect(adapter.calls).toEqual(["list 100", "list 100"]);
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
