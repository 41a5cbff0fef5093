import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { useEffect, useState } from "react";
import { AppShell, type AppShellProps } from "../../../src/components/shell/AppShell";
import { FullBleed, useFullBleed } from "../../../src/components/shell/content-layout";
import type { NavGroup } from "../../../src/components/shell/navigation";
import type { NotificationAdapter } from "../../../src/components/notifications/notification-model";
import { renderInCache as render } from "../support/request-cache";

afterEach(() => vi.useRealTimers());

const groups: NavGroup[] = [
  { id: "overview", labelKey: "总览", icon: null, children: [{ path: "/", labelKey: "首页项" }] },
  {
    id: "orders",
    labelKey: "订单",
    icon: null,
    children: [
      { path: "/orders", labelKey: "全部订单" },
      { path: "/orders?tab=open", labelKey: "待处理" },
    ],
  },
  { id: "admin", labelKey: "管理", icon: null, requiredScopes: ["admin"], children: [{ path: "/admin", labelKey: "后台" }] },
];

const quietAdapter: NotificationAdapter = {
  list: async () => ({ data: [], total: 0, unread: 0 }),
  unreadCount: async () => 0,
  markRead: async () => {},
  markAllRead: async () => {},
  remove: async () => {},
  clear: async () => {},
};

function renderShell(overrides: Partial<AppShellProps> = {}, path = "/", page = <p>page</p>) {
  const props: AppShellProps = {
    brand: { appName: "Test", logo: null, gradient: ["#111111", "#222222"] },
    navGroups: groups,
    panelMode: "popover",
    showThemeToggle: false,
    auth: {
      getUser: () => ({ username: "alice" }),
      getSelectedOrgId: () => null,
      logout: () => true,
      hasAnyScope: (...s) => !s.includes("admin"),
    },
    ...overrides,
  };
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route element={<AppShell {...props} />}>
          <Route path="*" element={page} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

describe("application shell", () => {
  it("removes a group whose scopes the user lacks", () => {
    renderShell();
    expect(screen.queryByTestId("rail-admin")).toBeNull();
    expect(screen.getByTestId("rail-orders")).toBeTruthy();
  });

  it("opens a group's flyout only after 60 ms of hovering, and keeps it while the pointer moves into it", () => {
    vi.useFakeTimers();
    renderShell();
    const rail = screen.getByTestId("rail-orders");
    fireEvent.pointerEnter(rail);
    act(() => vi.advanceTimersByTime(59));
    fireEvent.pointerLeave(rail);
    act(() => vi.advanceTimersByTime(300));
    expect(screen.queryByRole("menu", { name: "订单" })).toBeNull();

    fireEvent.pointerEnter(rail);
    act(() => vi.advanceTimersByTime(60));
    const menu = screen.getByRole("menu", { name: "订单" });
    fireEvent.pointerLeave(rail);
    act(() => vi.advanceTimersByTime(200));
    fireEvent.pointerEnter(menu);
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole("menu", { name: "订单" })).toBeTruthy();
    fireEvent.pointerLeave(menu);
    act(() => vi.advanceTimersByTime(220));
    expect(screen.queryByRole("menu", { name: "订单" })).toBeNull();
  });

  it("navigates straight to a one-item group without a flyout", () => {
    renderShell({}, "/orders");
    fireEvent.click(screen.getByTestId("rail-overview"));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByTestId("rail-overview").getAttribute("aria-current")).toBe("page");
  });

  it.each([
    ["the bell", { notifications: { adapter: quietAdapter } }, true],
    ["the theme toggle", { showThemeToggle: true }, true],
    ["only the update pill", { updates: { productId: "site", getAccessToken: () => null } }, false],
    ["no widget", {}, false],
  ] as Array<[string, Partial<AppShellProps>, boolean]>)("separates the extras from %s: %s", (_, widgets, separated) => {
    renderShell({ topBarExtras: () => <span>extra</span>, ...widgets });
    expect(screen.getByText("extra")).toBeTruthy();
    expect(screen.queryByTestId("top-bar-separator") !== null).toBe(separated);
  });

  it.each([
    ["without a product theme", undefined, "1px solid #ff0000"],
    ["with a product theme", "site" as const, "1px solid #DBE0E4"],
  ])("draws the top bar's border from the brand only %s", (_, productTheme, border) => {
    renderShell({ brand: { appName: "Test", logo: null, gradient: ["#111111", "#222222"], topBarBorder: "#ff0000", productTheme } });
    expect(screen.getByRole("banner").style.borderBottom.toLowerCase()).toBe(border.toLowerCase());
  });

  it("drops a profile reply that arrives after a newer fetch started", async () => {
    let notify: () => void = () => {};
    const replies: Array<(v: { displayName: string }) => void> = [];
    const identityApi = {
      getMe: () => new Promise<{ displayName: string }>((resolve) => replies.push(resolve)),
      savePreset: async (u: string) => u,
      upload: async () => "",
    };
    renderShell({
      identityApi,
      auth: {
        getUser: () => ({ username: "alice" }),
        getSelectedOrgId: () => null,
        logout: () => true,
        hasAnyScope: () => true,
        onAuthChanged: (cb) => {
          notify = cb;
          return () => {};
        },
      },
    });
    act(() => notify());
    expect(replies).toHaveLength(2);
    await act(async () => replies[1]({ displayName: "New Name" }));
    await act(async () => replies[0]({ displayName: "Old Name" }));
    expect(screen.getByTestId("avatar-button").getAttribute("aria-label")).toBe("New Name");
  });

  it("gives a full-bleed page the whole content area, before its first paint and without mounting it again", () => {
    let mounts = 0;
    let setBleed: (on: boolean) => void = () => {};
    function Workspace() {
      const [bleed, set] = useState(true);
      setBleed = set;
      useFullBleed(bleed);
      useEffect(() => {
        mounts += 1;
      }, []);
      return <p data-testid="workspace">workspace</p>;
    }
    renderShell({}, "/", <Workspace />);
    const area = () => screen.getByTestId("workspace").parentElement!;
    expect(area().className).toBe("h-full min-h-0 overflow-hidden");
    act(() => setBleed(false));
    expect(area().className).toBe("h-full overflow-auto p-6");
    act(() => setBleed(true));
    expect(area().className).toBe("h-full min-h-0 overflow-hidden");
    expect(mounts).toBe(1);
  });

  it.each([
    ["a page wrapped in FullBleed", <FullBleed key="b"><p data-testid="page">p</p></FullBleed>, "h-full min-h-0 overflow-hidden"],
    ["any other page", <p key="p" data-testid="page">p</p>, "h-full overflow-auto p-6"],
  ])("lays out %s", (_, page, className) => {
    renderShell({}, "/", page);
    expect(screen.getByTestId("page").parentElement!.className).toBe(className);
  });
});
