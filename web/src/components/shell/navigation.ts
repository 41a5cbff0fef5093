// Navigation rules of the application shell: which groups show, which one is
// active and what the breadcrumbs say.

import type { ReactNode } from "react";

export interface NavItem {
  kind?: "item";
  path: string;
  labelKey: string;
  icon?: ReactNode;
  count?: number;
  requiredScopes?: string[];
}

export interface NavDivider {
  kind: "divider";
  labelKey?: string;
}

export type NavEntry = NavItem | NavDivider;

export interface NavGroup {
  id: string;
  labelKey: string;
  icon: ReactNode;
  children: NavEntry[];
  requiredScopes?: string[];
  hidePanel?: boolean;
  badge?: number;
  railPlacement?: "bottom";
}

export interface Crumb {
  label: string;
  path?: string;
}

export const isItem = (entry: NavEntry): entry is NavItem => entry.kind !== "divider";

const allowed = (scopes: string[] | undefined, hasAnyScope: (...s: string[]) => boolean) =>
  !scopes || scopes.length === 0 || hasAnyScope(...scopes);

export function visibleNavGroups(groups: NavGroup[], hasAnyScope: (...scopes: string[]) => boolean): NavGroup[] {
  return groups
    .filter((g) => allowed(g.requiredScopes, hasAnyScope))
    .map((g) => ({ ...g, children: g.children.filter((e) => !isItem(e) || allowed(e.requiredScopes, hasAnyScope)) }))
    .filter((g) => g.children.length > 0);
}

export function matchesNavPath(pathname: string, search: string, itemPath: string): boolean {
  const [base, query] = itemPath.split("?");
  if (pathname !== base) return false;
  const params = new URLSearchParams(search);
  if (query) {
    const [key, value = ""] = query.split("=");
    return params.get(key) === value;
  }
  const tab = params.get("tab");
  return tab === null || tab === "" || tab === "all";
}

const baseOf = (path: string) => path.split("?")[0];
const isUnder = (pathname: string, base: string) => base !== "/" && (pathname === base || pathname.startsWith(`${base}/`));

export function activeGroupOf(groups: NavGroup[], pathname: string, search: string): NavGroup | undefined {
  return (
    groups.find((g) => g.children.some((e) => isItem(e) && matchesNavPath(pathname, search, e.path))) ??
    groups.find((g) => g.children.some((e) => isItem(e) && isUnder(pathname, baseOf(e.path))))
  );
}

export function firstItem(group: NavGroup): NavItem | undefined {
  return group.children.find(isItem);
}

export function breadcrumbsOf(
  groups: NavGroup[],
  pathname: string,
  search: string,
  translate: (key: string) => string,
  offSidebarCrumbs: Record<string, string> = {},
): Crumb[] {
  if (offSidebarCrumbs[pathname]) return [{ label: translate(offSidebarCrumbs[pathname]) }];
  for (const group of groups) {
    const items = group.children.filter(isItem);
    for (const item of items) {
      if (!matchesNavPath(pathname, search, item.path)) continue;
      if (items.length === 1 && item.path === "/") return [{ label: translate(item.labelKey), path: item.path }];
      return [
        { label: translate(group.labelKey), path: items[0].path },
        { label: translate(item.labelKey), path: item.path },
      ];
    }
  }
  for (const group of groups) {
    const items = group.children.filter(isItem);
    for (const item of items) {
      const base = baseOf(item.path);
      if (base === "/" || !pathname.startsWith(`${base}/`)) continue;
      const rest = pathname.slice(base.length + 1).split("/")[0];
      return [
        { label: translate(group.labelKey), path: items[0].path },
        { label: rest ? `${translate(item.labelKey)} · ${rest}` : translate(item.labelKey), path: item.path },
      ];
    }
  }
  return [{ label: groups[0] ? translate(groups[0].labelKey) : "首页" }];
}

export interface ShellProfile {
  displayName?: string | null;
  email?: string | null;
  avatarUrl?: string | null;
}

export interface ShellUserRecord {
  name?: string;
  username?: string;
  email?: string;
  organization_data?: Array<{ id: string; name: string }>;
}

export function displayNameOf(profile: ShellProfile | null, user: ShellUserRecord | null): string {
  const fromProfile = typeof profile?.displayName === "string" ? profile.displayName.trim() : "";
  if (fromProfile) return fromProfile;
  const fromUser = typeof user?.username === "string" ? user.username.trim() : "";
  if (fromUser) return fromUser;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const email = text(profile?.email) || text(user?.email);
  return email.split("@")[0] || "用户";
}
