import { render, screen } from "@testing-library/react";
import i18next from "i18next";
import toast, { Toaster } from "react-hot-toast";
import { initReactI18next } from "react-i18next";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import navZhCN from "../../../public/locales/zh-CN/nav.json";
import { useSettingsNotSavedNotice } from "../../../src/app/settings-notice";
import { mirrorSignedIn, mirrorThemePreference, onSettingsNotSaved, type Unlisten } from "../../../src/host/bridge";
import { installScriptedHost } from "../support/fake-host";

// jsdom has no media queries; the toaster asks for reduced motion.
window.matchMedia ??= ((query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} })) as never;

const SAVE_FAILURE = "failed to save store settings.json: /home/u/.local/share/com.korvex.site is a link of another user (uid 1001)";

// A host whose store loads and sets, and whose save fails as the host says when the app's
// folder is refused (or, with `saves`, succeeds).
function hostWithStore(saves = false) {
  return installScriptedHost({
    "plugin:store|load": () => 1,
    "plugin:store|set": () => null,
    "plugin:store|save": () => {
      if (saves) return null;
      throw SAVE_FAILURE;
    },
  });
}

// The shell's texts as the program loads them.
beforeAll(() =>
  i18next.use(initReactI18next).init({
    lng: "zh-CN",
    resources: { "zh-CN": { nav: navZhCN } },
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
  }),
);

const unlistens: Unlisten[] = [];
afterEach(() => {
  for (const unlisten of unlistens.splice(0)) unlisten();
  toast.remove();
  vi.restoreAllMocks();
});

// Resolves with the next message a listener hears.
function nextFailure(): Promise<string> {
  return new Promise((resolve) => unlistens.push(onSettingsNotSaved(resolve)));
}

describe("the host's settings copy", () => {
  it.each([
    ["the theme", () => mirrorThemePreference("dark")],
    ["the kept sign-in", () => mirrorSignedIn(true)],
  ])("a failed save of %s reaches the console and the listeners with the host's message", async (_what, mirror) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = hostWithStore();
    const heard = nextFailure();
    mirror();
    expect(await heard).toBe(SAVE_FAILURE);
    expect(logged).toHaveBeenCalledWith(`host settings not saved: ${SAVE_FAILURE}`);
    expect(host.calls.map((c) => c.command)).toEqual(["plugin:store|load", "plugin:store|set", "plugin:store|save"]);
  });

  it("a failure from before anyone listened is told once, to the first listener", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    hostWithStore();
    mirrorSignedIn(false);
    await vi.waitFor(() => expect(logged).toHaveBeenCalledTimes(1));
    const first = vi.fn();
    unlistens.push(onSettingsNotSaved(first));
    expect(first).toHaveBeenCalledWith(SAVE_FAILURE);
    const second = vi.fn();
    unlistens.push(onSettingsNotSaved(second));
    expect(second).not.toHaveBeenCalled();
  });

  it("a save that succeeds tells nobody", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const host = hostWithStore(true);
    const heard = vi.fn();
    unlistens.push(onSettingsNotSaved(heard));
    mirrorThemePreference("light");
    await vi.waitFor(() => expect(host.calls).toHaveLength(3));
    await Promise.resolve();
    expect(heard).not.toHaveBeenCalled();
    expect(logged).not.toHaveBeenCalled();
  });

  it("the signed-in shell shows the failure in a toast, one at a time", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    hostWithStore();
    function Shell() {
      useSettingsNotSavedNotice();
      return <Toaster />;
    }
    render(<Shell />);
    mirrorThemePreference("dark");
    mirrorSignedIn(true);
    expect(await screen.findByText(`设置未能保存：${SAVE_FAILURE}`)).toBeTruthy();
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledTimes(2));
    expect(screen.getAllByText(`设置未能保存：${SAVE_FAILURE}`)).toHaveLength(1);
  });
});
