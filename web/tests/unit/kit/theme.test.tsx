import { act, render, screen, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { applyProductTheme } from "../../../src/lib/theme/apply-product-theme";
import { hexToHslTriplet, mixHex, productThemeColors, productThemeCss } from "../../../src/lib/theme/product-theme";
import { readThemePreference, ThemeProvider, useThemePreference } from "../../../src/lib/theme/ThemeProvider";
import { ThemeToggle } from "../../../src/lib/theme/ThemeToggle";

/** A component that keeps the theme preference it last rendered with. */
function preferenceProbe() {
  let api: ReturnType<typeof useThemePreference> | null = null;
  function Probe() {
    api = useThemePreference();
    return null;
  }
  return { Probe, latest: () => api };
}

describe("colour arithmetic", () => {
  it.each([
    ["#68764B", "#FFFFFF", 0.48, "#b0b8a1"],
    ["#68764B", "#14181D", 0.8, "#252b26"],
    ["#55663B", "#FFFFFF", 0.94, "#f5f6f3"],
    ["#55663B", "#14181D", 0.45, "#38432e"],
    ["#000000", "#FFFFFF", 0.5, "#808080"],
  ])("mixHex(%s, %s, %s) = %s", (a, b, w, out) => {
    expect(mixHex(a, b, w)).toBe(out);
  });

  it.each([
    ["#FFFFFF", "0.00 0.00% 100.00%"],
    ["#000000", "0.00 0.00% 0.00%"],
    ["#FF0000", "0.00 100.00% 50.00%"],
    ["#00FF00", "120.00 100.00% 50.00%"],
    ["#0000FF", "240.00 100.00% 50.00%"],
    ["#FF00FF", "300.00 100.00% 50.00%"],
  ])("hexToHslTriplet(%s) = %s", (hex, out) => {
    expect(hexToHslTriplet(hex)).toBe(out);
  });

  it("makes shade 500 the base colour in dark mode and 600 the base darkened by 18 % in light mode", () => {
    expect(productThemeColors("site", false).get("primary")).toBe("#55663B");
    expect(productThemeColors("site", false).get("primary-600")).toBe(mixHex("#55663B", "#14181D", 0.18));
    expect(productThemeColors("site", true).get("primary-500")).toBe("#bfcda3");
    expect(productThemeColors("site", false).get("default")).toBe("#EEF1F3");
  });
});

describe("product theme", () => {
  it("writes the light and dark blocks with both variable families, once", () => {
    applyProductTheme("site");
    applyProductTheme("site");
    const styles = document.querySelectorAll("#korvex-product-theme");
    expect(styles).toHaveLength(1);
    expect(document.documentElement.dataset.korvexTheme).toBe("site");
    const css = productThemeCss("site");
    expect(css.startsWith('html[data-korvex-theme="site"]:not(.dark){color-scheme:light;--color-background:#F3F4F5;--heroui-background:')).toBe(true);
    expect(css).toContain('html[data-korvex-theme="site"].dark{color-scheme:dark;');
    expect(css).toContain("--product-identity:#b0b8a1;");
    expect(css).toContain("--product-tint:#252b26;");
    expect(css).toContain("--heroui-default-foreground:");
    expect(css).toContain("prefers-reduced-motion:reduce");
  });
});

describe("theme preference", () => {
  let dark = false;
  const listeners = new Set<(e: { matches: boolean }) => void>();
  function stubMedia() {
    vi.stubGlobal("matchMedia", (query: string) => ({
      media: query,
      get matches() {
        return dark;
      },
      addEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.add(l),
      removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => listeners.delete(l),
    }));
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    listeners.clear();
    dark = false;
    document.documentElement.className = "";
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["auto", "auto"],
    ["Dark", "auto"],
    ["", "auto"],
  ])("stored %j reads as %s", (stored, pref) => {
    localStorage.setItem("korvex_theme_pref", stored);
    expect(readThemePreference()).toBe(pref);
  });

  it("follows the system while on auto, and another window's change", () => {
    stubMedia();
    render(
      <ThemeProvider>
        <ThemeToggle />
      </ThemeProvider>,
    );
    expect(document.documentElement.classList.contains("light")).toBe(true);
    dark = true;
    act(() => listeners.forEach((l) => l({ matches: true })));
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.documentElement.style.colorScheme).toBe("dark");
    localStorage.setItem("korvex_theme_pref", "light");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "korvex_theme_pref", newValue: "light" }));
    });
    expect(document.documentElement.classList.contains("light")).toBe(true);
    expect(screen.getByRole("radio", { name: "浅色" }).getAttribute("aria-checked")).toBe("true");
  });

  it("stores a choice from the toggle and cycles light, dark, auto", () => {
    stubMedia();
    const { Probe, latest } = preferenceProbe();
    render(
      <ThemeProvider>
        <ThemeToggle />
        <Probe />
      </ThemeProvider>,
    );
    fireEvent.click(screen.getByRole("radio", { name: "深色" }));
    expect(localStorage.getItem("korvex_theme_pref")).toBe("dark");
    act(() => latest()!.cycleTheme());
    expect(localStorage.getItem("korvex_theme_pref")).toBe("auto");
    act(() => latest()!.cycleTheme());
    expect(latest()!.theme).toBe("light");
  });

  it("gives the defaults without a provider", () => {
    const { Probe, latest } = preferenceProbe();
    render(<Probe />);
    expect(latest()).toMatchObject({ theme: "auto", resolved: "light" });
  });
});
