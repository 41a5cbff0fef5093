import { useEffect, useReducer, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { followSession, logoutSession, sessionRestoredOnce } from "../session/session-core";
import { useScreenHeldForSignIn } from "../session/sign-in-hold";
import { currentUserKey, getUsableTokens, hasKeptSession, isSessionLive, onTokensChanged } from "../session/tokens";
import { errorText } from "../../../lib/errors/error-text";
import { SYSTEM_UI_FONT_STACK } from "../../../lib/theme/fonts";
import { productPalette, type ProductKey } from "../../../lib/theme/product-palette";
import { LOGIN_BACKGROUND } from "../../../lib/theme/product-theme";
import { ACCESS_TIMEOUT, ACCESS_UNAVAILABLE, AccessCheckError, checkProductAccess } from "./check-product-access";

export const ACCESS_CHECK_TIMEOUT_MS = 10_000;
export const ACCESS_RECHECK_INTERVAL_MS = 60_000;

interface Decision {
  key: string;
  allowed: boolean;
  error?: string;
}

/**
 * Shows the application only to users whom the platform has granted the
 * product. A signed-out user passes through to the application's login page.
 */
export function ProductAccessGate({
  productId,
  apiBaseEnv,
  children,
}: {
  productId: string;
  apiBaseEnv?: string;
  children: ReactNode;
}) {
  // Restored before the first render (the application's start), the gate decides at once.
  const [restored, setRestored] = useState(sessionRestoredOnce);
  const [tick, setTick] = useState(0);
  const [decision, setDecision] = useState<Decision | null>(null);
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const inFlight = useRef<AbortController | null>(null);
  const held = useScreenHeldForSignIn();

  const usable = getUsableTokens();
  const usableJson = JSON.stringify(usable);
  const live = isSessionLive();
  const key = JSON.stringify([productId, currentUserKey(), usable?.scopes ?? []]);

  useEffect(() => {
    const stopFollowing = followSession({ apiBaseEnv }, () => setRestored(true));
    const offTokens = onTokensChanged(() => rerender());
    const onFocus = () => setTick((n) => n + 1);
    window.addEventListener("focus", onFocus);
    const timer = window.setInterval(() => setTick((n) => n + 1), ACCESS_RECHECK_INTERVAL_MS);
    return () => {
      stopFollowing();
      offTokens();
      window.removeEventListener("focus", onFocus);
      window.clearInterval(timer);
    };
  }, [apiBaseEnv]);

  useEffect(() => {
    inFlight.current?.abort();
    inFlight.current = null;
    if (!restored || !live) return;
    const controller = new AbortController();
    inFlight.current = controller;
    const decide = (next: Decision, transient: boolean) =>
      setDecision((previous) =>
        // A passing fault does not take the application away from a user it was allowed for.
        transient && !next.allowed && previous?.key === next.key && previous.allowed ? previous : next,
      );
    const timer = window.setTimeout(() => {
      controller.abort();
      decide({ key, allowed: false, error: ACCESS_TIMEOUT }, true);
    }, ACCESS_CHECK_TIMEOUT_MS);
    checkProductAccess(productId, { apiBaseEnv }, controller.signal)
      .then(
        () => {
          if (!controller.signal.aborted) decide({ key, allowed: true }, false);
        },
        (error: unknown) => {
          if (controller.signal.aborted) return;
          const definitive = error instanceof AccessCheckError && error.definitive;
          decide({ key, allowed: false, error: errorText(error, ACCESS_UNAVAILABLE) }, !definitive);
        },
      )
      .finally(() => window.clearTimeout(timer));
    return () => {
      window.clearTimeout(timer);
      controller.abort();
    };
  }, [productId, apiBaseEnv, usableJson, key, restored, live, tick]);

  // A sign-in on the login page keeps it on screen until it has handed over.
  if (held) return <>{children}</>;
  if (restored && !live) return <>{children}</>;
  if (restored && decision?.key === key && decision.allowed) return <>{children}</>;

  // Before the first restore without a session to restore, the login page follows: the status
  // screen lies on its dark background, as the desktop host's first frame does.
  const colors = !restored && !hasKeptSession() ? { ...gateColors(productId), ...LOGIN_WAIT_COLORS } : gateColors(productId);
  const error = decision && decision.key === key && !decision.allowed ? decision.error : undefined;
  const signOut = async () => {
    try {
      await logoutSession({ apiBaseEnv, redirectTo: "/login" });
    } catch (failure) {
      setDecision({ key, allowed: false, error: errorText(failure, "退出失败") });
    }
  };

  return (
    <div
      data-testid="access-gate"
      style={{
        minHeight: "100vh",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        fontFamily: SYSTEM_UI_FONT_STACK,
        background: colors.canvas,
        color: colors.ink,
      }}
    >
      <section role="status" style={{ maxWidth: 480, width: "100%", textAlign: "center", padding: 32 }}>
        {error ? (
          <>
            <h1 style={{ fontSize: 22, margin: "0 0 12px" }}>无法进入此应用</h1>
            <p data-testid="access-error" style={{ margin: "0 0 24px", lineHeight: 1.6, color: colors.body }}>
              {error}
            </p>
            <div style={{ display: "flex", gap: 12, justifyContent: "center" }}>
              <button type="button" onClick={() => setTick((n) => n + 1)} style={buttonStyle(colors, true)}>
                重新检查
              </button>
              <button type="button" onClick={() => void signOut()} style={buttonStyle(colors, false)}>
                退出当前账号
              </button>
            </div>
          </>
        ) : (
          <>
            <h1 style={{ fontSize: 22, margin: "0 0 12px" }}>正在验证应用授权</h1>
            <p style={{ margin: 0, color: colors.body }}>请稍候…</p>
          </>
        )}
      </section>
    </div>
  );
}

/** The gate's colours: the product theme's, which follow the light or dark class of the document. */
interface GateColors {
  canvas: string;
  ink: string;
  body: string;
  action: string;
  onAction: string;
  surface: string;
  border: string;
}

const LOGIN_WAIT_COLORS: Partial<GateColors> = { canvas: LOGIN_BACKGROUND, ink: "#FFFFFF", body: "rgba(255,255,255,.7)" };

function gateColors(productId: string): GateColors {
  const row = productPalette[productId as ProductKey] ?? productPalette.site;
  return {
    canvas: "var(--product-canvas)",
    ink: "var(--product-ink)",
    body: "var(--color-default-600)",
    action: `var(--product-action, ${row.action})`,
    onAction: "var(--color-primary-foreground, #FFFFFF)",
    surface: "var(--product-surface)",
    border: "var(--product-border)",
  };
}

function buttonStyle(colors: GateColors, primary: boolean): CSSProperties {
  return {
    padding: "8px 18px",
    borderRadius: 8,
    fontSize: 14,
    cursor: "pointer",
    border: `1px solid ${primary ? colors.action : colors.border}`,
    background: primary ? colors.action : colors.surface,
    color: primary ? colors.onAction : colors.ink,
  };
}
