import { Spinner } from "@heroui/react";
import { useEffect, useRef, useState } from "react";
import { Navigate, Route, Routes } from "react-router";
import { useAuth } from "../features/auth/components/AuthProvider";
import { LoginPage } from "../features/auth/login/LoginPage";
import { useSessionNotice } from "../features/auth/session/session-notice";
import { useScreenHeldForSignIn } from "../features/auth/session/sign-in-hold";
import { useAuthStore } from "../features/auth/stores/auth-store";
import { PRODUCT_NAME } from "../config/product";
import { useActiveSiteStore } from "../features/sites/stores/active-site-store";
import { productPalette } from "../lib/theme/product-palette";
import { navigatePage } from "../lib/navigation";
import { startHandoffIntake, type HandoffIntake } from "./handoff-intake";
import { PageErrorBoundary } from "./PageErrorBoundary";
import { DashboardPage, SitesPage } from "./routes/site-routes";
import { appIconUrl, ProductShell } from "./shell-config";

/** Key of a page's error boundary: a change of site or workspace rebuilds the page. */
function pageKey(prefix: string, siteId: string | null, workspace: string): string {
  return `${prefix}-${siteId ?? "none"}-${workspace}`;
}

function LoginScreen() {
  const { login } = useAuth();
  const notice = useSessionNotice();
  const site = productPalette.site;
  return (
    <LoginPage
      appName={PRODUCT_NAME}
      appSubtitle="多租户品牌独立站平台"
      brandGradient={{ from: site.identity, to: site.action }}
      logo={<img src={appIconUrl} width={52} height={52} alt="" className="rounded-2xl" />}
      onSubmit={(companyName, username, password) => login({ companyName, username, password })}
      onLoginSuccess={() => navigatePage("/")}
      notice={notice ?? undefined}
    />
  );
}

function SignedInRoutes() {
  // Entering another site or showing another section rebuilds the page and clears a caught error.
  const siteId = useActiveSiteStore((s) => s.siteId);
  const workspace = useActiveSiteStore((s) => s.workspace);
  return (
    <Routes>
      <Route element={<ProductShell />}>
        <Route
          index
          element={
            <PageErrorBoundary key={pageKey("home", siteId, workspace)}>
              <DashboardPage />
            </PageErrorBoundary>
          }
        />
        <Route
          path="sites"
          element={
            <PageErrorBoundary key={pageKey("sites", siteId, workspace)}>
              <SitesPage />
            </PageErrorBoundary>
          }
        />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

/** Decides between the login page and the application, and takes launcher hand-offs. */
export function AppRoot() {
  const token = useAuthStore((s) => s.token);
  const { isAuthenticated, isLoading } = useAuth();
  const [ready, setReady] = useState(false);
  const held = useScreenHeldForSignIn();
  // Only the provider's first restore shows the spinner; a sign-in keeps the login page.
  const restoredOnce = useRef(false);
  if (!isLoading) restoredOnce.current = true;

  useEffect(() => {
    let cancelled = false;
    let intake: HandoffIntake | null = null;
    void (async () => {
      if (useAuthStore.getState().token === null) await useAuthStore.getState().hydrate();
      if (cancelled) return;
      intake = startHandoffIntake((ticket) => useAuthStore.getState().exchangeTicket(ticket));
      await intake.ready;
      if (!cancelled) setReady(true);
    })();
    return () => {
      cancelled = true;
      intake?.stop();
    };
  }, []);

  if (!ready || !restoredOnce.current) {
    return (
      <div className="flex h-screen items-center justify-center" data-testid="app-loading">
        <Spinner size="lg" />
      </div>
    );
  }
  if (token === null || !isAuthenticated || held) return <LoginScreen />;
  return <SignedInRoutes />;
}
