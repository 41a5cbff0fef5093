import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NotificationBell } from "../../../src/components/notifications/NotificationBell";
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
});
