import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NotificationBell } from "../../../src/components/notifications/NotificationBell";
import { NotificationPanel } from "../../../src/components/notifications/NotificationPanel";
import type { NotificationAdapter, NotificationRecord } from "../../../src/components/notifications/notification-model";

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
    list: async () => ({ data: records, total: records.length, unread }),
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
    await act(async () => fireEvent.click(screen.getByTestId("bell-row")));
    expect(adapter.calls).toEqual(["read m1"]);
    expect(screen.queryByTestId("notification-badge")).toBeNull();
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
    expect(screen.getByTestId("notification-list-failed").textContent).toContain("消息加载失败");
    expect(screen.queryByText("暂无消息")).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "重试" })));
    expect(replies).toHaveLength(2);
    expect(screen.getByTestId("notification-list-loading")).toBeTruthy();
    await act(async () => replies[1].resolve([]));
    expect(screen.getByText("暂无消息")).toBeTruthy();
    expect(screen.queryByTestId("notification-list-failed")).toBeNull();
  });

  it("applies only the newest list reply of the popover", async () => {
    const { adapter, replies } = heldListAdapter();
    render(<NotificationBell adapter={adapter} />);
    const bell = screen.getByTestId("notification-bell");
    await act(async () => fireEvent.click(bell));
    await act(async () => fireEvent.click(bell));
    await act(async () => fireEvent.click(bell));
    expect(replies).toHaveLength(2);
    await act(async () => replies[1].resolve([record("new")]));
    await act(async () => replies[0].resolve([record("old")]));
    expect(screen.getAllByTestId("bell-row").map((row) => row.textContent)).toEqual([expect.stringContaining("title new")]);
  });
});
