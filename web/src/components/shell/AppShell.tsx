// The frame around every signed-in page: rail, optional side panel or flyout, top bar and the
// content area with the routed page.

import { motion } from "framer-motion";
import { Image as ImageIcon, LogOut } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import toast, { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { Outlet, useLocation, useNavigate } from "react-router";
import { errorText } from "../../lib/errors/error-text";
import { useReleaseRemovedTransitions } from "../../lib/hooks/use-release-removed-transitions";
import { ThemeToggle } from "../../lib/theme/ThemeToggle";
import { NotificationBell } from "../notifications/NotificationBell";
import { UpdatePill } from "../update-pill/UpdatePill";
import { AvatarPicker, type AvatarPickerMemory } from "./AvatarPicker";
import { ContentLayoutProvider, contentAreaClass, useContentLayoutState } from "./content-layout";
import { activeGroupOf, breadcrumbsOf, displayNameOf, firstItem, isItem, visibleNavGroups, type NavGroup, type ShellProfile } from "./navigation";
import { NavEntries } from "./NavEntries";
import { ShellFlyout, useFlyout } from "./ShellFlyout";
import { PANEL_HEADER, PANEL_WIDTH } from "./shell-layout";
import { useShellPalette } from "./shell-palette";
import type { AppShellProps, ContentLayout } from "./shell-types";
import { ShellRail, type RailGroupEvents, type RailMenuEntry } from "./ShellRail";
import { ShellTopBar } from "./ShellTopBar";

export * from "./shell-layout";
export type { AppShellProps, AvatarMenuItem, ContentLayout, ShellAuth, ShellBrand } from "./shell-types";

const DEFAULT_OUTLET = (page: ReactElement, layout: ContentLayout) => <div className={contentAreaClass(layout.fullBleed)}>{page}</div>;

/** A group shows secondary navigation only with more than one item and without `hidePanel`. */
const showsPanel = (g: NavGroup) => !g.hidePanel && g.children.filter(isItem).length > 1;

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
  const textOr = (key: string, fallback: string) => (i18nNs ? t(key, { defaultValue: fallback }) : fallback);
  const palette = useShellPalette(brand);
  const location = useLocation();
  // The page that was left goes away with any transition it was running.
  useReleaseRemovedTransitions(location.pathname);
  const routerNavigate = useNavigate();
  const navigate = useCallback(
    (path: string) => routerNavigate(resolveNavigation?.(path) ?? path),
    [routerNavigate, resolveNavigation],
  );
  const layout = useContentLayoutState();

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

  const flyout = useFlyout(panelMode);
  const popover = panelMode === "popover";
  const railEvents: RailGroupEvents = {
    onClick(group, button) {
      if (popover && showsPanel(group)) flyout.openNow(button, group.id);
      else flyout.cancelTimers();
      setActiveId(group.id);
      const first = firstItem(group);
      if (first) navigate(first.path);
    },
    onPointerEnter(group, button) {
      if (popover && showsPanel(group)) flyout.hover(button, group.id);
    },
    onPointerLeave() {
      if (popover) flyout.scheduleClose();
    },
  };
  const pickEntry = (path: string) => {
    flyout.close();
    navigate(path);
  };

  const logoutEntry = async () => {
    const failed = textOr("logoutFailed", "退出失败，请重试");
    try {
      const result = await auth.logout();
      if (result === false) toast.error(`${failed}: ${failed}`);
    } catch (error) {
      toast.error(`${failed}: ${errorText(error)}`);
    }
  };

  const menu: RailMenuEntry[] = [
    ...(identityApi
      ? [{ key: "avatar.change", label: textOr("avatar.change", "更换头像"), icon: <ImageIcon size={15} />, danger: false, onPress: () => setPickerOpen(true) }]
      : []),
    ...avatarMenu
      .filter((m) => !m.requiredScopes?.length || auth.hasAnyScope(...m.requiredScopes))
      .map((m) => ({ key: m.key, label: textOr(m.labelKey, m.fallback ?? m.labelKey), icon: m.icon, danger: !!m.danger, onPress: () => m.onPress({ navigate }) })),
    { key: "logout", label: textOr("logout", "logout"), icon: <LogOut size={15} />, danger: true, onPress: () => void logoutEntry() },
  ];

  const flyoutGroup = flyout.placement ? groups.find((g) => g.id === flyout.placement!.id) : undefined;
  const widgets = [
    updates ? <UpdatePill key="update" config={updates} accent={palette.accent} muted={palette.textMuted} /> : null,
    notifications ? <NotificationBell key="bell" {...notifications} accent={palette.accent} muted={palette.textMuted} /> : null,
    showThemeToggle ? <ThemeToggle key="theme" accent={palette.accent} /> : null,
  ].filter(Boolean);
  const extras = topBarExtras?.({ accent: palette.accent, navigate });

  return (
    <div data-product-theme={brand.productTheme} className="flex h-screen overflow-hidden" style={{ background: palette.mainBg }}>
      <ShellRail
        logo={brand.logo}
        groups={groups}
        activeId={activeId}
        palette={palette}
        translate={translate}
        events={railEvents}
        onHome={() => navigate("/")}
        displayName={displayName}
        avatar={avatar}
        menu={menu}
      />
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
          <div className="flex-1 px-2">
            <NavEntries group={active} compact={false} pathname={location.pathname} palette={palette} translate={translate} onPick={pickEntry} />
          </div>
          {orgName && (
            <div className="px-5 py-3 text-xs" style={{ color: palette.textMuted }}>
              {orgName}
            </div>
          )}
        </motion.aside>
      )}
      <div className="flex min-w-0 flex-1 flex-col">
        {banner}
        <ShellTopBar
          productName={brand.productTheme ? brand.appName : undefined}
          crumbs={crumbs}
          palette={palette}
          onNavigate={navigate}
          extras={extras}
          widgets={widgets}
          separated={!!notifications || showThemeToggle}
        />
        <main className="min-h-0 flex-1">
          <ContentLayoutProvider control={layout.control}>{outletWrapper(<Outlet />, { fullBleed: layout.fullBleed })}</ContentLayoutProvider>
        </main>
      </div>
      {popover && flyoutGroup && (
        <ShellFlyout group={flyoutGroup} control={flyout} palette={palette} pathname={location.pathname} translate={translate} onPick={pickEntry} />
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
          gradient={[palette.accentA, palette.accentB]}
        />
      )}
      <Toaster position="top-center" />
    </div>
  );
}
