import { describe, expect, it } from "vitest";
import {
  activeGroupOf,
  breadcrumbsOf,
  displayNameOf,
  matchesNavPath,
  visibleNavGroups,
  type NavGroup,
} from "../../../src/components/shell/navigation";

const LABELS: Record<string, string> = {
  "groups.overview": "总览",
  "groups.sites": "站点",
  "groups.orders": "订单",
  "items.dashboard": "多站总览",
  "items.siteList": "站点管理",
  "items.all": "全部订单",
  "items.open": "待处理",
};
const translate = (key: string) => LABELS[key] ?? key;

const product: NavGroup[] = [
  { id: "overview", labelKey: "groups.overview", icon: null, children: [{ path: "/", labelKey: "items.dashboard" }] },
  { id: "sites", labelKey: "groups.sites", icon: null, children: [{ path: "/sites", labelKey: "items.siteList" }] },
];
const orders: NavGroup = {
  id: "orders",
  labelKey: "groups.orders",
  icon: null,
  children: [
    { path: "/orders", labelKey: "items.all" },
    { kind: "divider" },
    { path: "/orders?tab=open", labelKey: "items.open", requiredScopes: ["orders:write"] },
  ],
};

describe("navigation paths", () => {
  it.each([
    ["/orders", "?tab=all", "/orders", true],
    ["/orders", "", "/orders", true],
    ["/orders", "?tab=open", "/orders?tab=open", true],
    ["/orders", "?tab=open", "/orders", false],
    ["/orders/1", "", "/orders", false],
    ["/orders", "?tab=", "/orders", true],
  ])("%s%s against %s: %s", (pathname, search, item, result) => {
    expect(matchesNavPath(pathname, search, item)).toBe(result);
  });

  it.each([
    ["/", "overview"],
    ["/sites", "sites"],
    ["/sites/abc/edit", "sites"],
    ["/elsewhere", undefined],
  ])("%s activates %s", (pathname, group) => {
    expect(activeGroupOf(product, pathname, "")?.id).toBe(group);
  });
});

describe("breadcrumbs", () => {
  it.each([
    ["/", "", ["多站总览"]],
    ["/sites", "", ["站点", "站点管理"]],
    ["/sites/abc/edit", "", ["站点", "站点管理 · abc"]],
    ["/orders", "?tab=open", ["订单", "待处理"]],
    ["/unknown", "", ["总览"]],
  ])("%s%s shows %j", (pathname, search, labels) => {
    expect(breadcrumbsOf([...product, orders], pathname, search, translate).map((c) => c.label)).toEqual(labels);
  });

  it("uses the fixed crumb of a page outside the navigation, and 首页 without groups", () => {
    expect(breadcrumbsOf(product, "/profile", "", translate, { "/profile": "items.dashboard" })).toEqual([{ label: "多站总览" }]);
    expect(breadcrumbsOf([], "/x", "", translate)).toEqual([{ label: "首页" }]);
  });
});

describe("visible groups", () => {
  it("drops entries and whole groups whose scopes the user lacks", () => {
    const locked: NavGroup = { ...orders, id: "locked", requiredScopes: ["admin"] };
    const onlyLocked: NavGroup = { ...orders, id: "empty", children: [{ path: "/x", labelKey: "x", requiredScopes: ["nope"] }] };
    const groups = visibleNavGroups([...product, orders, locked, onlyLocked], (...s) => s.includes("orders:read"));
    expect(groups.map((g) => g.id)).toEqual(["overview", "sites", "orders"]);
    expect(groups[2].children).toHaveLength(2);
  });
});

describe("display name", () => {
  it.each([
    [{ displayName: "  Alice A. " }, { username: "alice" }, "Alice A."],
    [{ displayName: "" }, { username: "  bob " }, "bob"],
    [{ displayName: null, email: "carol@acme.test" }, { username: "   " }, "carol"],
    [null, { username: "", email: "dan@acme.test" }, "dan"],
    [null, null, "用户"],
    [{ email: "" }, { username: "", email: "erin@acme.test" }, "erin"],
    [{ email: 7 as unknown as string }, { email: "fay@acme.test" }, "fay"],
    [{ email: "@acme.test" }, null, "用户"],
  ])("profile %j and user %j give %s", (profile, user, name) => {
    expect(displayNameOf(profile, user)).toBe(name);
  });
});
