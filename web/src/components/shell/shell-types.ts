// Configuration types of the application shell, shared by its parts.

import type { ReactElement, ReactNode } from "react";
import type { NotificationAdapter, NotificationCategory, NotificationRecord } from "../notifications/notification-model";
import type { UpdateConfig } from "../update-pill/UpdatePill";
import type { ProductKey } from "../../lib/theme/product-palette";
import type { IdentityApi } from "./AvatarPicker";
import type { NavGroup, ShellUserRecord } from "./navigation";

export interface AvatarMenuItem {
  key: string;
  labelKey: string;
  fallback?: string;
  icon?: ReactNode;
  danger?: boolean;
  onPress: (ctx: { navigate: (path: string) => void }) => void;
  requiredScopes?: string[];
}

export interface ShellAuth {
  getUser(): ShellUserRecord | null;
  getSelectedOrgId(): string | null;
  logout(): Promise<boolean | void> | boolean | void;
  hasAnyScope(...scopes: string[]): boolean;
  onAuthChanged?: (callback: () => void) => () => void;
}

export interface ShellBrand {
  productTheme?: ProductKey;
  appName: string;
  logo: ReactNode;
  gradient: [string, string];
  panelBg?: string;
  mainBg?: string;
  railBg?: string;
  topBarBg?: string;
  topBarBorder?: string;
  panelActive?: { bg: string; text: string; bar: string };
}

/** How the routed page sits in the content area: full-bleed pages own their layout and scrolling. */
export interface ContentLayout {
  fullBleed: boolean;
}

export interface ShellNotifications {
  adapter: NotificationAdapter;
  categories?: NotificationCategory[];
  onViewAll?: () => void;
  onAction?: (record: NotificationRecord) => boolean | Promise<boolean>;
}

export interface AppShellProps {
  brand: ShellBrand;
  navGroups: NavGroup[];
  resolveNavigation?: (path: string) => string | undefined;
  avatarMenu?: AvatarMenuItem[];
  auth: ShellAuth;
  i18nNs?: string;
  banner?: ReactNode;
  topBarExtras?: (ctx: { accent: string; navigate: (path: string) => void }) => ReactNode;
  offSidebarCrumbs?: Record<string, string>;
  onMount?: () => void;
  notifications?: ShellNotifications;
  updates?: UpdateConfig;
  showThemeToggle?: boolean;
  identityApi?: IdentityApi;
  avatarServiceBase?: string;
  /**
   * Wraps the routed page. It gets the page's layout as well: keep the element tree the same for
   * both layouts (change only classes), so switching does not mount the page again.
   */
  outletWrapper?: (page: ReactElement, layout: ContentLayout) => ReactElement;
  panelMode?: "sidebar" | "popover";
}
