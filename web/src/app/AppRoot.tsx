import { Suspense, useEffect, useRef, useState } from "react";
import { useAuth } from "../features/auth/components/AuthProvider";
import { LoginPage, preloadLoginFields } from "../features/auth/login/LoginPage";
import { useSessionNotice } from "../features/auth/session/session-notice";
import { useScreenHeldForSignIn } from "../features/auth/session/sign-in-hold";
import { hasKeptSession } from "../features/auth/session/tokens";
import { useAuthStore } from "../features/auth/stores/auth-store";
import { mirrorSignedIn, tellFirstScreenDrawn } from "../host/bridge";
import { preloadable } from "../lib/lazy/preloadable";
import { navigatePage } from "../lib/navigation";
import { firstScreenPrepared, prepareFirstScreen } from "./first-screen";
import { startHandoffIntake, type HandoffIntake } from "./handoff-intake";
import { loginLook } from "./login-look";
import { AppLoading } from "./routes/loading";

// The application behind the login page is a chunk of its own, and its first page another: the
// login page paints without them. The shell's chunk sets off its first page's at once, and the
// shell shows once its texts are there.
const SignedInRoutes = preloadable(async () => {
  const routes = await import("./routes/signed-in-routes");
  void routes.preloadFirstPage().catch(() => undefined); // fetched again when shown
  await routes.translationsReady;
  return routes.SignedInRoutes;
});

/** Fetches the signed-in application once the login page has been drawn. */
function usePreloadAfterPaint() {
  useEffect(() => {
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => void SignedInRoutes.preload().catch(() => undefined));
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, []);
}

function LoginScreen() {
  const { login } = useAuth();
  usePreloadAfterPaint();
  const notice = useSessionNotice();
  return (
    <LoginPage
      {...loginLook}
      onSubmit={(companyName, username, password) => login({ companyName, username, password })}
      onLoginSuccess={() => navigatePage("/")}
      notice={notice ?? undefined}
    />
  );
}

/** Decides between the login page and the application, and takes launcher hand-offs. */
export function AppRoot() {
  const token = useAuthStore((s) => s.token);
  const { isAuthenticated, isLoading } = useAuth();
  // Prepared before the first render (main.tsx), the first screen shows at once.
  const [ready, setReady] = useState(firstScreenPrepared);
  const held = useScreenHeldForSignIn();
  // Only the provider's first restore shows the spinner; a sign-in keeps the login page.
  const restoredOnce = useRef(false);
  if (!isLoading) restoredOnce.current = true;
  const decided = ready && restoredOnce.current;
  const signedIn = token !== null && isAuthenticated && !held;
  // This is the page's first screen (the loading sign, the login page or the application): once it
  // is drawn the host's start sign may go.
  useEffect(() => tellFirstScreenDrawn(), []);
  // The host paints its next start in the background of the page shown now.
  useEffect(() => {
    if (decided) mirrorSignedIn(signedIn);
  }, [decided, signedIn]);

  useEffect(() => {
    let cancelled = false;
    let intake: HandoffIntake | null = null;
    void (async () => {
      await prepareFirstScreen();
      if (cancelled) return;
      intake = startHandoffIntake((ticket) => useAuthStore.getState().exchangeTicket(ticket));
      await Promise.all([intake.ready, preloadLoginFields()]);
      if (!cancelled) setReady(true);
    })();
    return () => {
      cancelled = true;
      intake?.stop();
    };
  }, []);

  if (!decided) {
    // Without a session to restore the login page follows: wait on its background, as the host's
    // first frame does.
    return <AppLoading onLoginBackground={!hasKeptSession()} />;
  }
  if (!signedIn) return <LoginScreen />;
  return (
    <Suspense fallback={<AppLoading />}>
      <SignedInRoutes />
    </Suspense>
  );
}
