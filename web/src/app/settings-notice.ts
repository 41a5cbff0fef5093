// Tells the user when the desktop host could not keep what the page hands it: its copy of the
// settings (the theme and the kept sign-in that its next start shows before the page), each failed
// save in a toast, and the page's own data, which a web view kept in memory only for this run (its
// data or cache folder refused) loses when the program closes, once a run. A refused folder is said
// in the interface's language, with the folder and what is wrong with it.

import { useEffect } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { onSettingsNotSaved, webDataInMemory } from "../host/bridge";
import { folderRefusalOf } from "../lib/folder-refusal";

/** One toast at a time: a second failure replaces the first instead of stacking beside it. */
export const SETTINGS_NOT_SAVED_TOAST = "host-settings-not-saved";
export const WEB_DATA_IN_MEMORY_TOAST = "host-web-data-in-memory";
// Told once a run: the page may load again (a web process that ended) within the same run.
const WEB_DATA_TOLD_KEY = "korvex:web-data-in-memory-told";

/** The host's words for a failure, in the interface's language where they name a refused folder. */
export function hostFailureWords(message: string, t: TFunction): string {
  const refusal = folderRefusalOf(message);
  if (!refusal) return message;
  const values = { folder: refusal.folder, target: refusal.target ?? "", owner: refusal.owner ?? "" };
  switch (refusal.kind) {
    case "link":
      return t("refusedLink", { ...values, defaultValue: "{{folder}} 是另一个用户（uid {{owner}}）的链接" });
    case "linksTo":
      return t("refusedLinksTo", { ...values, defaultValue: "{{folder}} 指向 {{target}}，那里属于另一个用户（uid {{owner}}）" });
    case "notFolder":
      return t("refusedNotFolder", { ...values, defaultValue: "{{folder}} 不是文件夹" });
    case "dangling":
      return t("refusedDangling", { ...values, defaultValue: "{{folder}} 指向 {{target}}，但那里什么也没有" });
    default:
      return t("refusedFolder", { ...values, defaultValue: "文件夹 {{folder}} 属于另一个用户（uid {{owner}}）" });
  }
}

function toldThisRun(): boolean {
  try {
    return sessionStorage.getItem(WEB_DATA_TOLD_KEY) !== null;
  } catch {
    return false;
  }
}

function markTold(): void {
  try {
    sessionStorage.setItem(WEB_DATA_TOLD_KEY, "1");
  } catch {
    // Not kept: told again after a reload, which is no harm.
  }
}

/** Shows each failed save of the host's settings copy, and once a run that the page's data is not kept. */
export function useSettingsNotSavedNotice(): void {
  const { t } = useTranslation("nav");
  useEffect(
    () =>
      onSettingsNotSaved((message) => {
        toast.error(t("settingsNotSaved", { message: hostFailureWords(message, t), defaultValue: "设置未能保存：{{message}}" }), {
          id: SETTINGS_NOT_SAVED_TOAST,
        });
      }),
    [t],
  );
  useEffect(() => {
    let live = true;
    if (toldThisRun()) return;
    void webDataInMemory().then((reason) => {
      if (!live || reason === null || toldThisRun()) return;
      markTold();
      toast.error(
        t("webDataInMemory", {
          reason: hostFailureWords(reason, t),
          defaultValue: "本次运行中，KorVEX Site 无法把网页数据保存在磁盘上：{{reason}}。关闭程序后，这次的登录状态、助手的草稿和待发送的消息等网页数据都不会保留。",
        }),
        { id: WEB_DATA_IN_MEMORY_TOAST, duration: 20_000 },
      );
    });
    return () => {
      live = false;
    };
  }, [t]);
}
