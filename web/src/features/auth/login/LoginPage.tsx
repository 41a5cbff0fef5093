import { Button, Input } from "@heroui/react";
import { Eye, EyeOff, Sparkles } from "lucide-react";
import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { preloadable } from "../../../lib/lazy/preloadable";
import { navigatePage } from "../../../lib/navigation";
import { lastSessionWrite } from "../session/shared-session";
import { holdScreenForSignIn } from "../session/sign-in-hold";
import { errorText } from "../../../lib/errors/error-text";
import {
  builtInPasswordStore,
  clearLoginHistory,
  forgetCompany,
  historyCompanies,
  historyUsername,
  LOGIN_HISTORY_KEY,
  rememberLogin,
  type PasswordStore,
} from "./login-history";
import { LOGIN_STYLE_ID, loginPageCss } from "./login-style";
import { defaultTranslator, loginText, type Translator } from "./login-texts";

const CompanyHistoryField = preloadable(() => import("./CompanyHistoryField").then((m) => m.CompanyHistoryField));

/**
 * Fetches the company field's combobox when there is a history to show in it; the login page
 * waits for it, so a returning user's field is the combobox from its first frame.
 */
export function preloadLoginFields(): Promise<unknown> {
  return historyCompanies().length > 0 ? CompanyHistoryField.preload().catch(() => undefined) : Promise.resolve();
}

export type SsoProvider = "feishu" | "dingtalk" | "wecom";

export interface LoginPageProps {
  appName: string;
  appSubtitle?: string;
  brandGradient: { from: string; to: string };
  logo: ReactNode;
  onSubmit: (company: string, username: string, password: string) => Promise<unknown> | unknown;
  onLoginSuccess?: () => void;
  defaultCompany?: string;
  t?: Translator;
  copyright?: ReactNode;
  showFeatureChips?: boolean;
  ssoProviders?: SsoProvider[];
  ssoApiBase?: string;
  ssoApp?: string;
  registerHref?: string;
  autocompletePopoverBg?: string;
  onSavePasswordPrompt?: (save: () => Promise<void>) => void;
  bgClassName?: string;
  bgOverlay?: ReactNode;
  submitButtonClassName?: string;
  logoBoxClassName?: string;
  passwordStore?: PasswordStore;
  /** Why the page is shown (the session ended, the platform cannot be reached): shown in the error line until a sign-in starts. */
  notice?: string;
}

const SSO_PROVIDERS: Record<SsoProvider, { shadow: string; label: string }> = {
  feishu: { shadow: "#00D6B9", label: "Feishu / Lark" },
  dingtalk: { shadow: "#1677FF", label: "DingTalk" },
  wecom: { shadow: "#07C160", label: "WeCom" },
};

const SSO_CHECK_DELAY_MS = 600;

/** The company list's background unless the page is given another. */
export const LOGIN_POPOVER_BACKGROUND = "#1a1825";

/**
 * Adds the page's style element once, before the page is first drawn (so it is drawn once, in its
 * own colours); the page that added it removes it again.
 */
function usePageStyle(popoverBg: string, from: string, to: string) {
  useLayoutEffect(() => {
    if (document.getElementById(LOGIN_STYLE_ID)) return;
    const style = document.createElement("style");
    style.id = LOGIN_STYLE_ID;
    style.textContent = loginPageCss({ popoverBg, from, to });
    document.head.appendChild(style);
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      style.remove();
      document.body.style.overflow = previousOverflow;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function LoginPage(props: LoginPageProps) {
  const {
    appName,
    appSubtitle,
    brandGradient,
    logo,
    onSubmit,
    onLoginSuccess,
    defaultCompany,
    t = defaultTranslator,
    copyright,
    showFeatureChips = false,
    ssoProviders = [],
    ssoApiBase,
    ssoApp,
    registerHref,
    autocompletePopoverBg = LOGIN_POPOVER_BACKGROUND,
    onSavePasswordPrompt,
    bgClassName,
    bgOverlay,
    submitButtonClassName,
    logoBoxClassName,
    passwordStore = builtInPasswordStore,
    notice,
  } = props;
  const { from, to } = brandGradient;
  // The brand gradient that fills the orb, the logo box and the sign-in button.
  const brandFill = `linear-gradient(135deg, ${from}, ${to})`;
  const text = useCallback((key: string) => loginText(t, key), [t]);

  const [company, setCompany] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [passwordFromStore, setPasswordFromStore] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState("");
  const [companies, setCompanies] = useState<string[]>(() => historyCompanies());
  const [ssoStarting, setSsoStarting] = useState<SsoProvider | null>(null);
  const [enforcement, setEnforcement] = useState<{ enforced: boolean; provider?: string }>({ enforced: false });

  const usernameRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  // Edits after an asynchronous password lookup started make its answer stale.
  const editCounter = useRef(0);

  usePageStyle(autocompletePopoverBg, from, to);

  // A notice from the session (it ended, the platform is unreachable) stands in the error line.
  useEffect(() => {
    if (notice) setError(notice);
  }, [notice]);

  const fillSavedPassword = useCallback(
    async (forCompany: string, forUser: string) => {
      const edit = editCounter.current;
      const saved = await passwordStore.load(forCompany, forUser);
      if (saved != null && edit === editCounter.current) {
        setPassword(saved);
        setPasswordFromStore(true);
      }
    },
    [passwordStore],
  );

  useEffect(() => {
    const reload = (event: StorageEvent) => {
      if (event.key === LOGIN_HISTORY_KEY || event.key === null) setCompanies(historyCompanies());
    };
    window.addEventListener("storage", reload);
    const preset = (defaultCompany ?? historyCompanies()[0] ?? "").trim();
    const remembered = preset ? historyUsername(preset) : undefined;
    if (preset && remembered !== undefined) {
      setCompany(preset);
      setUsername(remembered);
      void fillSavedPassword(preset, remembered);
    }
    return () => window.removeEventListener("storage", reload);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const ssoConfigured = !!ssoApiBase && ssoProviders.length > 0;
  useEffect(() => {
    const trimmed = company.trim();
    if (!ssoConfigured || !trimmed) {
      setEnforcement({ enforced: false });
      return;
    }
    const controller = new AbortController();
    const timer = window.setTimeout(async () => {
      try {
        const response = await fetch(
          `${ssoApiBase}/auth/sso/enforce-status?company=${encodeURIComponent(trimmed)}`,
          { signal: controller.signal, credentials: "omit" },
        );
        const body = response.ok ? ((await response.json()) as { enforced?: unknown; provider?: unknown }) : null;
        if (controller.signal.aborted) return;
        setEnforcement({
          enforced: body?.enforced === true,
          provider: typeof body?.provider === "string" ? body.provider : undefined,
        });
      } catch {
        if (!controller.signal.aborted) setEnforcement({ enforced: false });
      }
    }, SSO_CHECK_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
      controller.abort();
    };
  }, [company, ssoConfigured, ssoApiBase]);

  const changeCompany = (value: string) => {
    editCounter.current += 1;
    setCompany(value);
    const remembered = historyUsername(value) ?? "";
    setUsername(remembered);
    setPassword("");
    setPasswordFromStore(false);
    if (remembered && value.trim()) void fillSavedPassword(value.trim(), remembered);
  };

  const changeUsername = (value: string) => {
    editCounter.current += 1;
    setUsername(value);
    setPassword("");
    setPasswordFromStore(false);
  };

  const usernameBlurred = () => {
    if (password === "" && company.trim() && username.trim()) void fillSavedPassword(company.trim(), username.trim());
  };

  const changePassword = (value: string) => {
    editCounter.current += 1;
    setPassword(value);
    if (passwordFromStore && value !== password) setPasswordFromStore(false);
  };

  const clearSavedPassword = () => {
    editCounter.current += 1;
    void passwordStore.clear(company.trim(), username.trim());
    setPassword("");
    setPasswordFromStore(false);
  };

  const deleteCompany = (entry: string) => {
    forgetCompany(entry);
    setCompanies(historyCompanies());
    if (entry === company) {
      editCounter.current += 1;
      setCompany("");
      setUsername("");
      setPassword("");
      setPasswordFromStore(false);
    }
  };

  const clearHistory = () => {
    clearLoginHistory();
    editCounter.current += 1;
    setCompany("");
    setUsername("");
    setPassword("");
    setPasswordFromStore(false);
    setCompanies([]);
  };

  const submit = async () => {
    if (submitting) return;
    const trimmedCompany = company.trim();
    const trimmedUser = username.trim();
    if (!trimmedCompany || !trimmedUser || !password.trim()) {
      setError(text("login.fillAll"));
      return;
    }
    setError("");
    setSubmitting(true);
    // This page stays on screen until the sign-in is handed over, the save question included.
    const releaseScreen = holdScreenForSignIn();
    try {
      await onSubmit(trimmedCompany, trimmedUser, password);
      await lastSessionWrite();
      rememberLogin(trimmedCompany, trimmedUser);
      // Remembering and saving come before the success callback, which may leave the page.
      const saved = await passwordStore.load(trimmedCompany, trimmedUser);
      if (saved == null) {
        const save = () => passwordStore.save(trimmedCompany, trimmedUser, password);
        if (onSavePasswordPrompt) onSavePasswordPrompt(save);
        else if (window.confirm(text("login.savePasswordPrompt"))) await save();
      }
      onLoginSuccess?.();
    } catch (failure) {
      setError(errorText(failure, text("login.loginFailed")));
    } finally {
      setSubmitting(false);
      releaseScreen();
    }
  };

  const startSso = (provider: SsoProvider) => {
    if (ssoStarting) return;
    const slug = company.trim();
    if (!slug) {
      setError(text("login.ssoNeedCompany"));
      return;
    }
    setError("");
    setSsoStarting(provider);
    const query = new URLSearchParams({ returnTo: window.location.origin, slug });
    if (ssoApp) query.set("app", ssoApp);
    navigatePage(`${ssoApiBase}/auth/sso/${provider}/authorize?${query.toString()}`);
  };

  const disabled = submitting || company === "" || username === "" || password === "";

  // The three fields share their look, and none takes typing while a sign-in runs.
  const fieldProps = { labelPlacement: "outside", isDisabled: submitting, classNames: { inputWrapper: "h-11", label: "text-sm" } } as const;
  // Enter in a field runs the given step in place of the form's own submit.
  const onEnter = (step: () => void) => (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      step();
    }
  };

  const plainCompanyField = (
    <Input
      label={text("login.company")}
      {...fieldProps}
      placeholder={text("login.companyPlaceholder")}
      value={company}
      autoComplete="organization"
      onValueChange={changeCompany}
      onKeyDown={onEnter(() => usernameRef.current?.focus())}
    />
  );
  // With a history, the plain field stands in until the combobox's chunk is there (the application
  // fetches it before it shows the page: preloadLoginFields).
  const companyField =
    companies.length === 0 ? (
      plainCompanyField
    ) : (
      <Suspense fallback={plainCompanyField}>
        <CompanyHistoryField
          label={text("login.company")}
          placeholder={text("login.companyPlaceholder")}
          value={company}
          companies={companies}
          disabled={submitting}
          onChange={changeCompany}
          onDelete={deleteCompany}
          onEnter={() => usernameRef.current?.focus()}
        />
      </Suspense>
    );

  return (
    // The page is exactly as tall as the window and scrolls inside; the column is centred while it fits.
    // In a short window (the smallest is 560 high) the spacing tightens, so the sign-in button is in
    // view, also below an error line.
    <div data-testid="login-page" className={`korvex-auth-login relative h-screen overflow-y-auto overflow-x-hidden ${bgClassName ?? "login-bg"}`}>
      {bgOverlay ??
        (!bgClassName && (
          <div aria-hidden className="login-orb pointer-events-none absolute -right-24 -top-24 rounded-full" style={{ width: "32rem", height: "32rem" }} />
        ))}
      <div className="relative flex min-h-full flex-col items-center justify-center px-4 py-10 [@media(max-height:700px)]:py-4">
      <div
        className="relative z-10 w-full rounded-[20px] border border-white/10 p-8 text-white [@media(max-height:700px)]:p-6"
        style={{ maxWidth: "26rem", background: "rgba(255,255,255,0.04)", backdropFilter: "blur(28px)" }}
      >
        <div className="flex flex-col items-center text-center">
          <div
            className={logoBoxClassName ?? "logo-glow flex items-center justify-center rounded-2xl text-white"}
            style={
              logoBoxClassName
                ? undefined
                : { width: "3.25rem", height: "3.25rem", background: brandFill, boxShadow: `0 8px 24px ${from}55` }
            }
          >
            {logo}
          </div>
          <h1 className="mt-4 text-2xl font-semibold tracking-tight [@media(max-height:700px)]:mt-3">{appName}</h1>
          {appSubtitle && <p className="mt-1 text-sm text-white/60">{appSubtitle}</p>}
        </div>
        <div className="my-6 h-px bg-white/10 [@media(max-height:700px)]:my-4" />
        {defaultCompany && (
          <p className="mb-4 text-sm text-white/70">
            {text("login.enterprise")} {defaultCompany}
          </p>
        )}
        <form
          className="flex flex-col gap-5 [@media(max-height:700px)]:gap-3"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          {companyField}
          {enforcement.enforced ? (
            <p data-testid="login-enforced-hint" className="rounded-lg bg-white/5 p-3 text-sm text-white/80">
              {text("login.ssoEnforced")}
            </p>
          ) : (
            <>
              <Input
                ref={usernameRef}
                label={text("login.username")}
                {...fieldProps}
                placeholder={text("login.usernamePlaceholder")}
                value={username}
                autoComplete="username"
                onValueChange={changeUsername}
                onBlur={usernameBlurred}
                onKeyDown={onEnter(() => passwordRef.current?.focus())}
              />
              <div>
                <Input
                  ref={passwordRef}
                  label={text("login.password")}
                  {...fieldProps}
                  placeholder={text("login.passwordPlaceholder")}
                  type={passwordVisible ? "text" : "password"}
                  value={password}
                  autoComplete="current-password"
                  onValueChange={changePassword}
                  onKeyDown={onEnter(() => void submit())}
                  endContent={
                    <button
                      type="button"
                      className="text-white/60 hover:text-white"
                      aria-label={passwordVisible ? "隐藏密码" : "显示密码"}
                      onClick={() => setPasswordVisible((v) => !v)}
                    >
                      {passwordVisible ? <EyeOff size={16} /> : <Eye size={16} />}
                    </button>
                  }
                />
                {passwordFromStore && (
                  <button
                    type="button"
                    className="mt-1 text-xs"
                    style={{ color: `${from}cc` }}
                    onClick={clearSavedPassword}
                  >
                    {text("login.savedPasswordHint")}
                  </button>
                )}
              </div>
              {error && (
                <p data-testid="login-error" role="alert" className="text-sm" style={{ color: "#fca5a5" }}>
                  {error}
                </p>
              )}
              <Button
                type="submit"
                data-testid="login-submit"
                isDisabled={disabled}
                className={`h-11 w-full font-medium text-white ${submitButtonClassName ?? ""}`}
                style={{ background: brandFill }}
              >
                {submitting ? text("login.signingIn") : text("login.signIn")}
              </Button>
            </>
          )}
        </form>
        {ssoConfigured && (
          <div className="mt-6">
            <div className="flex items-center gap-3 text-xs text-white/50">
              <span className="h-px flex-1 bg-white/10" />
              {text("or")}
              <span className="h-px flex-1 bg-white/10" />
            </div>
            <div className="mt-4 flex justify-center gap-4">
              {ssoProviders.map((provider) => {
                const info = SSO_PROVIDERS[provider];
                const starting = ssoStarting === provider;
                return (
                  <button
                    key={provider}
                    type="button"
                    data-testid={`login-sso-${provider}`}
                    title={text(`loginWith.${provider}`)}
                    aria-label={text(`loginWith.${provider}`)}
                    disabled={ssoStarting !== null}
                    onClick={() => startSso(provider)}
                    className="flex items-center justify-center rounded-full bg-white/10 text-[10px] transition-transform hover:scale-[1.08]"
                    style={{
                      width: "3rem",
                      height: "3rem",
                      boxShadow: `0 4px 14px ${info.shadow}66`,
                      opacity: ssoStarting && !starting ? 0.4 : 1,
                      animation: starting ? "korvex-sso-pulse 1s ease-in-out infinite" : undefined,
                    }}
                  >
                    {info.label}
                  </button>
                );
              })}
            </div>
            <p className="mt-2 text-center text-xs text-white/50">{text("login.orUseSso")}</p>
          </div>
        )}
        <div className="mt-6 flex flex-col items-center gap-2 text-xs text-white/50 [@media(max-height:700px)]:mt-4">
          <button type="button" className="hover:text-white/80" onClick={clearHistory}>
            {text("login.clearHistory")}
          </button>
          {registerHref && (
            <a href={registerHref} style={{ color: from }}>
              {text("login.registerLink")}
            </a>
          )}
          <p className="flex items-center gap-1">
            <Sparkles size={12} /> {text("login.dataProtected")}
          </p>
        </div>
      </div>
      {showFeatureChips && (
        <div className="relative z-10 mt-6 flex gap-2 text-xs text-white/70">
          {["login.featureSecurity", "login.featureMultiAccount", "login.featureCloudSync"].map((key) => (
            <span key={key} className="rounded-full border border-white/10 bg-white/5 px-3 py-1">
              {text(key)}
            </span>
          ))}
        </div>
      )}
      <p className="relative z-10 mt-6 text-xs text-white/55 [@media(max-height:700px)]:mt-4">{copyright ?? "© 2026 KorVEX. All rights reserved."}</p>
      </div>
    </div>
  );
}
