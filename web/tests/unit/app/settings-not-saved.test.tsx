import { render, screen } from "@testing-library/react";
import i18next from "i18next";
import toast, { Toaster } from "react-hot-toast";
import { initReactI18next } from "react-i18next";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import navZhCN from "../../../public/locales/zh-CN/nav.json";
import { useSettingsNotSavedNotice } from "../../../src/app/settings-notice";
import type { ScriptedHost } from "../support/fake-host";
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
    const said = "设置未能保存：/home/u/.local/share/com.korvex.site 是另一个用户（uid 1001）的链接";
    expect(await screen.findByText(said)).toBeTruthy();
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledTimes(2));
    expect(screen.getAllByText(said)).toHaveLength(1);
    expect(document.body.textContent).not.toContain("another user");
  });

  // The host's words for a refused folder, said again in the interface's language; other words
  // as the host wrote them.
  it.each([
    [
      "failed to save store settings.json: /h/.local/share/com.korvex.site is a folder of another user (uid 65534)",
      "设置未能保存：文件夹 /h/.local/share/com.korvex.site 属于另一个用户（uid 65534）",
    ],
    [
      "failed to save store settings.json: /h/.local/share/com.korvex.site links to /mnt/d, a folder of another user (uid 7)",
      "设置未能保存：/h/.local/share/com.korvex.site 指向 /mnt/d，那里属于另一个用户（uid 7）",
    ],
    ["failed to save store settings.json: /h/.local/share/com.korvex.site: Not a directory (os error 20)", "设置未能保存：/h/.local/share/com.korvex.site 不是文件夹"],
    [
      "failed to save store settings.json: /h/.local/share/com.korvex.site links to /mnt/gone/k: No such file or directory (os error 2)",
      "设置未能保存：/h/.local/share/com.korvex.site 指向 /mnt/gone/k，但那里什么也没有",
    ],
    ["failed to save store settings.json: No space left on device (os error 28)", "设置未能保存：failed to save store settings.json: No space left on device (os error 28)"],
  ])("the toast for %s", async (failure, said) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    installScriptedHost({
      "plugin:store|load": () => 1,
      "plugin:store|set": () => null,
      "plugin:store|save": () => {
        throw failure;
      },
    });
    function Shell() {
      useSettingsNotSavedNotice();
      return <Toaster />;
    }
    render(<Shell />);
    mirrorThemePreference("dark");
    expect(await screen.findByText(said)).toBeTruthy();
  });
});

describe("the page's data kept in memory only", () => {
  const REFUSAL = "/h/.cache/com.korvex.site is a folder of another user (uid 65534)";
  const TOLD =
    "本次运行中，KorVEX Site 无法把网页数据保存在磁盘上：文件夹 /h/.cache/com.korvex.site 属于另一个用户（uid 65534）。关闭程序后，这次的登录状态、助手的草稿和待发送的消息等网页数据都不会保留。";

  function Shell() {
    useSettingsNotSavedNotice();
    return <Toaster />;
  }
  afterEach(() => sessionStorage.clear());

  it("is told once a run, in the interface's language, also when the page loads again", async () => {
    const host: ScriptedHost = installScriptedHost({ "plugin:app|web_data_in_memory": () => REFUSAL });
    const first = render(<Shell />);
    expect(await screen.findByText(TOLD)).toBeTruthy();
    first.unmount();
    toast.remove();
    // The page again (a reload within the run keeps the session's storage): not told again.
    render(<Shell />);
    await Promise.resolve();
    await Promise.resolve();
    expect(screen.queryByText(TOLD)).toBeNull();
    expect(host.calls.filter((c) => c.command === "plugin:app|web_data_in_memory")).toHaveLength(1);
  });

  it.each([
    ["the data kept on disk", { "plugin:app|web_data_in_memory": () => null }],
    ["a host that does not know the command", {}],
  ])("nothing is told with %s", async (_what, commands) => {
    const host = installScriptedHost(commands);
    render(<Shell />);
    await vi.waitFor(() => expect(host.calls.map((c) => c.command)).toContain("plugin:app|web_data_in_memory"));
    await Promise.resolve();
    expect(document.body.textContent).not.toContain("本次运行中");
    expect(sessionStorage.length).toBe(0);
  });
});
