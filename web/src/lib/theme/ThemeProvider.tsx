import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { storageGet, storageSet } from "../safe-storage";
import type { ResolvedTheme } from "./shell-colors";

export type ThemePreference = "light" | "dark" | "auto";

export const THEME_PREF_KEY = "korvex_theme_pref";
const DARK_QUERY = "(prefers-color-scheme: dark)";

export interface ThemeContextValue {
  theme: ThemePreference;
  resolved: ResolvedTheme;
  setTheme(value: ThemePreference): void;
  cycleTheme(): void;
}

const ThemeContext = createContext<ThemeContextValue>({
  theme: "auto",
  resolved: "light",
  setTheme: () => {},
  cycleTheme: () => {},
});

export function readThemePreference(): ThemePreference {
  const stored = storageGet("local", THEME_PREF_KEY);
  return stored === "light" || stored === "dark" || stored === "auto" ? stored : "auto";
}

function systemQuery(): MediaQueryList | null {
  try {
    return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  } catch {
    return null;
  }
}

/** The theme a preference resolves to under the system's current colour scheme. */
export function resolveTheme(preference: ThemePreference, systemDark = systemQuery()?.matches ?? false): ResolvedTheme {
  return preference === "auto" ? (systemDark ? "dark" : "light") : preference;
}

/** Puts the resolved theme on the document: its class and colour scheme. */
export function applyDocumentTheme(resolved: ResolvedTheme): void {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  root.classList.add(resolved);
  root.style.colorScheme = resolved;
}

const NEXT: Record<ThemePreference, ThemePreference> = { light: "dark", dark: "auto", auto: "light" };

/**
 * Supplies the theme preference and applies it to the document. `onPreference` hears the
 * preference at mount and after every change (the desktop host keeps a copy for its first frame).
 */
export function ThemeProvider({ children, onPreference }: { children: ReactNode; onPreference?: (preference: ThemePreference) => void }) {
  const [theme, setPreference] = useState<ThemePreference>(readThemePreference);
  const [systemDark, setSystemDark] = useState(() => systemQuery()?.matches ?? false);
  const resolved = resolveTheme(theme, systemDark);

  useEffect(() => applyDocumentTheme(resolved), [resolved]);
  useEffect(() => onPreference?.(theme), [theme, onPreference]);

  useEffect(() => {
    const query = systemQuery();
    const onChange = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    if (query) {
      setSystemDark(query.matches);
      if (typeof query.addEventListener === "function") query.addEventListener("change", onChange);
      else query.addListener?.(onChange);
    }
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_PREF_KEY) setPreference(readThemePreference());
    };
    window.addEventListener("storage", onStorage);
    return () => {
      if (query) {
        if (typeof query.removeEventListener === "function") query.removeEventListener("change", onChange);
        else query.removeListener?.(onChange);
      }
      window.removeEventListener("storage", onStorage);
    };
  }, []);

  const setTheme = useCallback((value: ThemePreference) => {
    storageSet("local", THEME_PREF_KEY, value);
    setPreference(value);
  }, []);
  const cycleTheme = useCallback(() => {
    setPreference((current) => {
      const next = NEXT[current];
      storageSet("local", THEME_PREF_KEY, next);
      return next;
    });
  }, []);

  const value = useMemo(() => ({ theme, resolved, setTheme, cycleTheme }), [theme, resolved, setTheme, cycleTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useThemePreference(): ThemeContextValue {
  return useContext(ThemeContext);
}

export function useResolvedTheme(): ResolvedTheme {
  return useContext(ThemeContext).resolved;
}
