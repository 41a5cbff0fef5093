// This product's configuration of the application shell.

import { LayoutDashboard, Store } from "lucide-react";
import type { ReactElement } from "react";
import appIcon from "../assets/app-icon.svg";
import { AppShell, type AppShellProps, type ContentLayout } from "../components/shell/AppShell";
import { contentAreaClass } from "../components/shell/content-layout";
import type { IdentityApi } from "../components/shell/AvatarPicker";
import { createNotificationAdapter } from "../components/notifications/notification-model";
import { AVATAR_SERVICE_URL, CORE_API_URL, CORE_BASE_URL } from "../config/build-settings";
import { PRODUCT_ID, PRODUCT_NAME } from "../config/product";
import { getAccessToken, onTokensChanged } from "../features/auth/session/tokens";
import { coreApi } from "./core-api";
import { useSettingsNotSavedNotice } from "./settings-notice";
import { getSelectedOrgId, getUser, hasAnyScope, logoutAndLeave } from "./shell-auth";

const identityApi: IdentityApi = {
  getMe: () => coreApi.request("/users/me"),
  async savePreset(presetUrl) {
    const reply = await coreApi.request<{ avatarUrl?: string }>("/users/me/avatar/preset", {
      method: "POST",
      body: JSON.stringify({ presetUrl }),
    });
    return reply?.avatarUrl ?? presetUrl;
  },
  async upload(blob) {
    const form = new FormData();
    form.append("file", blob, "avatar.png");
    const reply = await coreApi.request<{ avatarUrl?: string }>("/users/me/avatar", { method: "POST", body: form });
    return reply?.avatarUrl ?? "";
  },
};

// The live stream opens with the session's current token, again after a renewal when the platform ends it.
const notificationAdapter = createNotificationAdapter(coreApi.request, {
  baseUrl: CORE_BASE_URL,
  tokenProvider: getAccessToken,
  tokenChanges: (listener) => {
    const remove = onTokensChanged(() => listener());
    return () => void remove();
  },
});

const shellAuth = {
  getUser,
  getSelectedOrgId,
  hasAnyScope,
  logout: async () => {
    await logoutAndLeave();
  },
};

// The page scrolls inside the area with 24 px around it; full-bleed pages get the whole area.
const outletWrapper = (page: ReactElement, layout: ContentLayout) => <div className={contentAreaClass(layout.fullBleed)}>{page}</div>;

export const shellConfig: AppShellProps = {
  brand: {
    productTheme: PRODUCT_ID,
    appName: PRODUCT_NAME,
    logo: <img src={appIcon} width={32} height={32} alt={PRODUCT_NAME} />,
    gradient: ["#34D399", "#059669"],
    panelBg: "#F4FBF6",
    panelActive: { bg: "#ECFDF5", text: "#047857", bar: "#059669" },
  },
  navGroups: [
    {
      id: "overview",
      labelKey: "groups.overview",
      icon: <LayoutDashboard size={20} />,
      children: [{ path: "/", labelKey: "items.dashboard", icon: <LayoutDashboard size={14} /> }],
    },
    {
      id: "sites",
      labelKey: "groups.sites",
      icon: <Store size={20} />,
      children: [{ path: "/sites", labelKey: "items.siteList", icon: <Store size={14} /> }],
    },
  ],
  panelMode: "popover",
  avatarMenu: [
    { key: "dashboard", labelKey: "avatar.dashboard", icon: <LayoutDashboard size={15} />, onPress: ({ navigate }) => navigate("/") },
  ],
  notifications: { adapter: notificationAdapter },
  identityApi,
  avatarServiceBase: AVATAR_SERVICE_URL,
  updates: { productId: PRODUCT_ID, apiBase: CORE_API_URL, getAccessToken },
  auth: shellAuth,
  i18nNs: "nav",
  outletWrapper,
};

export function ProductShell() {
  useSettingsNotSavedNotice();
  return <AppShell {...shellConfig} />;
}
