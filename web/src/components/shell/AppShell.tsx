import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from "@heroui/react";
import { motion } from "framer-motion";
import { ChevronRight, Image as ImageIcon, LogOut } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactElement, type ReactNode } from "react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { Outlet, useLocation, useNavigate } from "react-router";
import { NotificationBell } from "../notifications/NotificationBell";
import type { NotificationAdapter, NotificationCategory, NotificationRecord } from "../notifications/notification-model";
import { UpdatePill, type UpdateConfig } from "../update-pill/UpdatePill";
import { productPalette, type ProductKey } from "../../lib/theme/product-palette";
import { productThemeColors } from "../../lib/theme/product-theme";
import { shellColors, type ShellColors } from "../../lib/theme/shell-colors";
import { ThemeToggle } from "../../lib/theme/ThemeToggle";
import { useResolvedTheme } from "../../lib/theme/ThemeProvider";
import { AvatarPicker, type AvatarPickerMemory, type IdentityApi } from "./AvatarPicker";
import {
  activeGroupOf,
  breadcrumbsOf,
  displayNameOf,
  firstItem,
  isItem,
  visibleNavGroups,
  type NavGroup,
  type ShellProfile,
  type ShellUserRecord,
} from "./navigation";
import { UserAvatar } from "./UserAvatar";

export const RAIL_WIDTH = 72;
export const PANEL_WIDTH = 200;
export const PANEL_HEADER = 72;
export const TOP_BAR_HEIGHT = 56;
export const RAIL_BUTTON = 56;
export const FLYOUT_WIDTH = 208;
export const FLYOUT_LEFT = RAIL_WIDTH + 6;
export const FLYOUT_MARGIN = 8;
export const FLYOUT_OPEN_DELAY_MS = 60;
export const FLYOUT_CLOSE_DELAY_MS = 220;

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
  notifications?: {
    adapter: NotificationAdapter;
    categories?: NotificationCategory[];
    onViewAll?: () => void;
    onAction?: (record: NotificationRecord) => boolean | Promise<boolean>;
  };
  updates?: UpdateConfig;
  showThemeToggle?: boolean;
  identityApi?: IdentityApi;
  avatarServiceBase?: string;
  outletWrapper?: (page: ReactElement) => ReactElement;
  panelMode?: "sidebar" | "popover";
}

interface Palette extends ShellColors {
  activeBg: string;
  activeText: string;
  activeBar: string;
  railActive: string;
  railActiveText: string;
  topBarBorder: string;
  accentA: string;
  accentB: string;
}

function paletteOf(brand: ShellBrand, resolved: "light" | "dark"): Palette {
  const base = shellColors[resolved];
  if (brand.productTheme) {
    const c = productThemeColors(brand.productTheme, resolved === "dark");
    const row = productPalette[brand.productTheme];
    return {
      ...base,
      railBg: c.get("content2")!,
      panelBg: c.get("content1")!,
      topBarBg: c.get("content1")!,
      mainBg: c.get("background")!,
      border: c.get("divider")!,
      textHeading: c.get("foreground")!,
      textBody: c.get("default-600")!,
      textMuted: c.get("default-500")!,
      railIcon: c.get("default-500")!,
      railIconHover: c.get("foreground")!,
      railHoverBg: c.get("default-100")!,
      panelItemHoverBg: c.get("default-100")!,
      panelItemHoverText: c.get("foreground")!,
      popoverBg: c.get("content1")!,
      activeBg: "var(--color-default-100)",
      activeText: "var(--product-ink)",
      activeBar: "var(--product-identity)",
      railActive: "var(--product-action)",
      railActiveText: "var(--color-primary-foreground)",
      topBarBorder: c.get("divider")!,
      accentA: row.identity,
      accentB: row.action,
    };
  }
  const [a, b] = brand.gradient;
  const light = resolved === "light";
  return {
    ...base,
    panelBg: (light && brand.panelBg) || base.panelBg,
    mainBg: (light && brand.mainBg) || base.mainBg,
    railBg: (light && brand.railBg) || base.railBg,
    topBarBg: (light && brand.topBarBg) || base.topBarBg,
    activeBg: brand.panelActive?.bg ?? `color-mix(in srgb, ${a} 15%, transparent)`,
    activeText: brand.panelActive?.text ?? b,
    activeBar: brand.panelActive?.bar ?? a,
    railActive: `linear-gradient(135deg, ${a}, ${b})`,
    railActiveText: "#FFFFFF",
    topBarBorder: (light && brand.topBarBorder) || base.border,
    accentA: a,
    accentB: b,
  };
}

const DEFAULT_OUTLET = (page: ReactElement) => <div className="h-full overflow-auto p-6">{page}</div>;

export function AppShell(props: AppShellProps) {
  const {
    brand,
    navGroups,
    resolveNavigation,
    avatarMenu = [],
    auth,
    i18nNs,
    banner,
    topBarExtras,
    offSidebarCrumbs,
    onMount,
    notifications,
    updates,
    showThemeToggle = true,
    identityApi,
    avatarServiceBase = "",
    outletWrapper = DEFAULT_OUTLET,
    panelMode = "sidebar",
  } = props;
  const { t } = useTranslation(i18nNs ?? "common");
  const translate = useCallback((key: string) => (i18nNs ? t(key, { defaultValue: key }) : key), [i18nNs, t]);
  const resolved = useResolvedTheme();
  const palette = useMemo(() => paletteOf(brand, resolved), [brand, resolved]);
  const location = useLocation();
  const routerNavigate = useNavigate();
  const navigate = useCallback(
    (path: string) => routerNavigate(resolveNavigation?.(path) ?? path),
    [routerNavigate, resolveNavigation],
  );

  const [authTick, setAuthTick] = useState(0);
  useEffect(() => auth.onAuthChanged?.(() => setAuthTick((n) => n + 1)), [auth]);

  const groups = useMemo(
    () => visibleNavGroups(navGroups, (...s) => auth.hasAnyScope(...s)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [navGroups, auth, authTick],
  );
  const [activeId, setActiveId] = useState<string | undefined>(() => activeGroupOf(groups, location.pathname, location.search)?.id);
  useEffect(() => {
    setActiveId(activeGroupOf(groups, location.pathname, location.search)?.id);
  }, [groups, location.pathname, location.search]);
  const active = groups.find((g) => g.id === activeId);
  const crumbs = breadcrumbsOf(groups, location.pathname, location.search, translate, offSidebarCrumbs);

  // Profile and avatar.
  const [profile, setProfile] = useState<ShellProfile | null>(null);
  const [avatar, setAvatar] = useState<string | null>(null);
  useEffect(() => {
    if (!identityApi) return;
    let current = true;
    setProfile(null);
    setAvatar(null);
    identityApi.getMe().then(
      (me) => {
        if (!current) return;
        setProfile(me ?? null);
        setAvatar(typeof me?.avatarUrl === "string" && me.avatarUrl ? me.avatarUrl : null);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [identityApi, authTick]);
  const user = useMemo(() => auth.getUser(), [auth, authTick]);
  const displayName = displayNameOf(profile, user);
  const orgId = auth.getSelectedOrgId();
  const orgName = user?.organization_data?.find((o) => o.id === orgId)?.name;

  const [pickerOpen, setPickerOpen] = useState(false);
  const pickerMemory = useRef<AvatarPickerMemory>({ tab: "gallery", style: "people", preset: null, file: null });

  useEffect(() => {
    onMount?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Flyout of the hovered group ("popover" mode).
  const [flyout, setFlyout] = useState<{ id: string; top?: number; bottom?: number } | null>(null);
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clearTimers = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    if (closeTimer.current) clearTimeout(closeTimer.current);
    openTimer.current = closeTimer.current = null;
  };
  useEffect(() => {
    const close = () => setFlyout(null);
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("resize", close);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", close);
      window.removeEventListener("keydown", onKey);
      clearTimers();
    };
  }, []);
  useEffect(() => setFlyout(null), [panelMode]);

  const showsPanel = (g: NavGroup) => !g.hidePanel && g.children.filter(isItem).length > 1;
  const placement = (button: HTMLElement, id: string) => {
    const rect = button.getBoundingClientRect();
    return rect.top > window.innerHeight / 2
      ? { id, bottom: Math.max(FLYOUT_MARGIN, window.innerHeight - rect.bottom) }
      : { id, top: Math.max(FLYOUT_MARGIN, rect.top) };
  };
  const scheduleClose = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    openTimer.current = null;
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => setFlyout(null), FLYOUT_CLOSE_DELAY_MS);
  };

  const railButton = (group: NavGroup) => {
    const isActive = group.id === activeId;
    return (
      <button
        key={group.id}
        type="button"
        data-testid={`rail-${group.id}`}
        aria-current={isActive ? "page" : undefined}
        onClick={(e) => {
          clearTimers();
          if (panelMode === "popover" && showsPanel(group)) setFlyout(placement(e.currentTarget, group.id));
          setActiveId(group.id);
          const first = firstItem(group);
          if (first) navigate(first.path);
        }}
        onPointerEnter={(e) => {
          if (panelMode !== "popover" || !showsPanel(group)) return;
          if (closeTimer.current) clearTimeout(closeTimer.current);
          const target = e.currentTarget;
          if (flyout?.id === group.id) {
            setFlyout(placement(target, group.id));
            return;
          }
          if (openTimer.current) clearTimeout(openTimer.current);
          openTimer.current = setTimeout(() => setFlyout(placement(target, group.id)), FLYOUT_OPEN_DELAY_MS);
        }}
        onPointerLeave={() => panelMode === "popover" && scheduleClose()}
        className={`relative flex flex-col items-center justify-center gap-1 rounded-xl transition-colors${
          isActive ? "" : " [color:var(--rail-icon)] hover:[background:var(--rail-hover-bg)] hover:[color:var(--rail-icon-hover)]"
        }`}
        style={
          {
            width: RAIL_BUTTON,
            height: RAIL_BUTTON,
            ...(isActive
              ? { background: palette.railActive, color: palette.railActiveText }
              : { "--rail-icon": palette.railIcon, "--rail-icon-hover": palette.railIconHover, "--rail-hover-bg": palette.railHoverBg }),
          } as CSSProperties
        }
      >
        <span className="relative flex" style={{ width: 20, height: 20 }}>
          {group.icon}
          {(group.badge ?? 0) > 0 && (
            <span className="absolute -right-2 -top-1.5 rounded-full bg-red-500 px-1 text-[9px] leading-3 text-white">{group.badge}</span>
          )}
        </span>
        <span style={{ fontSize: 11 }}>{translate(group.labelKey)}</span>
      </button>
    );
  };

  const bottomIndex = groups.findIndex((g) => g.railPlacement === "bottom");
  const topGroups = bottomIndex < 0 ? groups : groups.slice(0, bottomIndex);
  const bottomGroups = bottomIndex < 0 ? [] : groups.slice(bottomIndex);
  const accent = brand.productTheme ? "var(--product-action)" : brand.gradient[0];
  const accentLine = `linear-gradient(180deg, ${palette.accentA}, ${palette.accentB})`;

  const entries = (group: NavGroup, compact: boolean) =>
    group.children.map((entry, i) => {
      if (!isItem(entry)) {
        return (
          <div key={`d${i}`} className="my-1" style={{ borderTop: `1px solid ${palette.hairline}` }}>
            {entry.labelKey && (
              <span className="block px-3 pt-1 uppercase" style={{ fontSize: compact ? 10 : 11, color: palette.textMuted }}>
                {translate(entry.labelKey)}
              </span>
            )}
          </div>
        );
      }
      const current = location.pathname === entry.path.split("?")[0];
      return (
        <button
          key={entry.path}
          type="button"
          role={compact ? "menuitem" : undefined}
          onClick={() => {
            setFlyout(null);
            navigate(entry.path);
          }}
          data-current={current || undefined}
          className={`group relative flex w-full items-center gap-2 rounded-md text-left${
            current ? "" : " [color:var(--entry-text)] hover:[background:var(--entry-hover-bg)] hover:[color:var(--entry-hover-text)]"
          }`}
          style={{
            height: compact ? 28 : 40,
            fontSize: compact ? 13 : 14,
            paddingLeft: compact ? 10 : entry.icon ? 20 : 24,
            paddingRight: 10,
            ...(current
              ? { background: palette.activeBg, color: palette.activeText }
              : {
                  "--entry-text": palette.textBody,
                  "--entry-hover-bg": compact ? `color-mix(in srgb, ${palette.activeBg} 60%, transparent)` : palette.panelItemHoverBg,
                  "--entry-hover-text": palette.panelItemHoverText,
                }),
          } as CSSProperties}
        >
          {!compact && current && <span className="absolute left-0 top-1.5 rounded" style={{ width: 4, height: 28, background: palette.activeBar }} />}
          {entry.icon && <span style={{ width: 14, height: 14 }}>{entry.icon}</span>}
          <span className="flex-1 truncate">{translate(entry.labelKey)}</span>
          {(entry.count ?? 0) > 0 && <span className="text-xs opacity-70">{entry.count}</span>}
          {compact && !current && <ChevronRight size={12} className="invisible group-hover:visible" />}
        </button>
      );
    });

  const logoutEntry = async () => {
    const failed = translateWithFallback(t, i18nNs, "logoutFailed", "退出失败，请重试");
    try {
      const result = await auth.logout();
      if (result === false) toast.error(`${failed}: ${failed}`);
    } catch (error) {
      toast.error(`${failed}: ${error instanceof Error ? error.message : String(error)}`);
    }
  };

  const menuItems = [
    ...(identityApi
      ? [{ key: "avatar.change", label: translateWithFallback(t, i18nNs, "avatar.change", "更换头像"), icon: <ImageIcon size={15} />, danger: false, onPress: () => setPickerOpen(true) }]
      : []),
    ...avatarMenu
      .filter((m) => !m.requiredScopes?.length || auth.hasAnyScope(...m.requiredScopes))
      .map((m) => ({ key: m.key, label: translateWithFallback(t, i18nNs, m.labelKey, m.fallback ?? m.labelKey), icon: m.icon, danger: !!m.danger, onPress: () => m.onPress({ navigate }) })),
    { key: "logout", label: translateWithFallback(t, i18nNs, "logout", "logout"), icon: <LogOut size={15} />, danger: true, onPress: () => void logoutEntry() },
  ];

  const flyoutGroup = flyout ? groups.find((g) => g.id === flyout.id) : undefined;
  const widgets = [
    updates ? <UpdatePill key="update" config={updates} accent={accent} muted={palette.textMuted} /> : null,
    notifications ? (
      <NotificationBell key="bell" {...notifications} accent={accent} muted={palette.textMuted} />
    ) : null,
    showThemeToggle ? <ThemeToggle key="theme" accent={accent} /> : null,
  ].filter(Boolean);
  const extras = topBarExtras?.({ accent, navigate });

  return (
    <div data-product-theme={brand.productTheme} className="flex h-screen overflow-hidden" style={{ background: palette.mainBg }}>
      <nav
        aria-label="rail"
        className="relative flex shrink-0 flex-col items-center gap-1 py-3"
        style={{ width: RAIL_WIDTH, background: palette.railBg }}
      >
        <span aria-hidden className="absolute right-0 top-0 h-full" style={{ width: 1, background: accentLine, opacity: 0.4 }} />
        <button type="button" aria-label="回到主页" onClick={() => navigate("/")} className="mb-2 flex items-center justify-center" style={{ width: 36, height: 36 }}>
          {brand.logo}
        </button>
        {topGroups.map(railButton)}
        <span className="flex-1" />
        {bottomGroups.length > 0 && <span aria-hidden className="my-1" style={{ width: 28, height: 1, background: accentLine }} />}
        {bottomGroups.map(railButton)}
        <Dropdown placement="right-end" offset={12}>
          <DropdownTrigger>
            <Button
              isIconOnly
              variant="light"
              radius="full"
              aria-label={displayName}
              title={displayName}
              data-testid="avatar-button"
              className="mt-2 h-9 w-9 min-w-9"
            >
              <UserAvatar name={displayName} image={avatar} size={36} gradient={[palette.accentA, palette.accentB]} />
            </Button>
          </DropdownTrigger>
          <DropdownMenu aria-label="用户菜单" items={menuItems} onAction={(key) => menuItems.find((m) => m.key === key)?.onPress()}>
            {(item) => (
              <DropdownItem key={item.key} startContent={item.icon} color={item.danger ? "danger" : "default"} className={item.danger ? "text-danger" : undefined}>
                {item.label}
              </DropdownItem>
            )}
          </DropdownMenu>
        </Dropdown>
      </nav>
      {panelMode === "sidebar" && active && showsPanel(active) && (
        <motion.aside
          key={active.id}
          initial={{ opacity: 0, x: -8 }}
          animate={{ opacity: 1, x: 0 }}
          transition={{ duration: 0.15 }}
          className="flex shrink-0 flex-col"
          style={{ width: PANEL_WIDTH, background: palette.panelBg, borderRight: `1px solid ${palette.border}` }}
        >
          <div className="flex items-center px-5 font-semibold" style={{ height: PANEL_HEADER, color: palette.textHeading }}>
            {translate(active.labelKey)}
          </div>
          <div className="flex-1 px-2">{entries(active, false)}</div>
          {orgName && (
            <div className="px-5 py-3 text-xs" style={{ color: palette.textMuted }}>
              {orgName}
            </div>
          )}
        </motion.aside>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        {banner}
        <header
          className="flex shrink-0 items-center gap-3 px-5"
          style={{ height: TOP_BAR_HEIGHT, background: palette.topBarBg, borderBottom: `1px solid ${palette.topBarBorder}` }}
        >
          {brand.productTheme && (
            <span data-product-identity className="pl-2" style={{ fontSize: 12, fontWeight: 650, borderLeft: "3px solid var(--product-identity)", color: palette.textHeading }}>
              {brand.appName}
            </span>
          )}
          <ol aria-label="breadcrumbs" className="flex items-center gap-1 text-sm" style={{ color: palette.textBody }}>
            {crumbs.map((crumb, i) => {
              const last = i === crumbs.length - 1;
              return (
                <li key={`${crumb.label}-${i}`} className="flex items-center gap-1">
                  {i > 0 && <ChevronRight size={13} style={{ color: palette.textMuted }} />}
                  {last || !crumb.path ? (
                    <span aria-current={last ? "page" : undefined} style={{ color: last ? palette.textHeading : undefined, fontWeight: last ? 600 : 400 }}>
                      {crumb.label}
                    </span>
                  ) : (
                    <button type="button" onClick={() => navigate(crumb.path!)}>
                      {crumb.label}
                    </button>
                  )}
                </li>
              );
            })}
          </ol>
          <span className="flex-1" />
          <div className="flex items-center" style={{ gap: 12 }}>
            {extras}
            {extras && (notifications || showThemeToggle) && (
              <span aria-hidden data-testid="top-bar-separator" style={{ width: 1, height: 18, background: palette.border }} />
            )}
            {widgets}
          </div>
        </header>
        <main className="min-h-0 flex-1">{outletWrapper(<Outlet />)}</main>
      </div>
      {panelMode === "popover" && flyoutGroup && (
        <motion.div
          key={flyoutGroup.id}
          role="menu"
          aria-label={translate(flyoutGroup.labelKey)}
          initial={{ opacity: 0, x: -6, scale: 0.96 }}
          animate={{ opacity: 1, x: 0, scale: 1 }}
          transition={{ duration: 0.16 }}
          className="fixed rounded-xl p-1.5"
          onPointerEnter={() => closeTimer.current && clearTimeout(closeTimer.current)}
          onPointerLeave={scheduleClose}
          style={{
            left: FLYOUT_LEFT,
            top: flyout?.top,
            bottom: flyout?.bottom,
            width: FLYOUT_WIDTH,
            maxHeight: "70vh",
            overflowY: "auto",
            zIndex: 700,
            background: palette.popoverBg,
            backdropFilter: "blur(16px)",
            boxShadow: `0 12px 32px color-mix(in srgb, ${palette.activeBar} 12%, transparent)`,
            border: `1px solid ${palette.border}`,
            transformOrigin: flyout?.bottom !== undefined ? "bottom left" : "top left",
          }}
        >
          {entries(flyoutGroup, true)}
        </motion.div>
      )}
      {identityApi && (
        <AvatarPicker
          open={pickerOpen}
          onClose={() => setPickerOpen(false)}
          api={identityApi}
          current={avatar}
          name={displayName}
          serviceBase={avatarServiceBase}
          memory={pickerMemory.current}
          onSaved={setAvatar}
        />
      )}
      <Toaster position="top-center" />
    </div>
  );
}

function translateWithFallback(
  t: (key: string, options: { defaultValue: string }) => string,
  ns: string | undefined,
  key: string,
  fallback: string,
): string {
  return ns ? t(key, { defaultValue: fallback }) : fallback;
}
