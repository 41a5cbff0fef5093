// Tells the user when the desktop host could not keep its copy of the settings (the theme and
// the kept sign-in that its next start shows before the page): the save's failure, as the host
// words it, in a toast.

import { useEffect } from "react";
import toast from "react-hot-toast";
import { useTranslation } from "react-i18next";
import { onSettingsNotSaved } from "../host/bridge";

/** One toast at a time: a second failure replaces the first instead of stacking beside it. */
export const SETTINGS_NOT_SAVED_TOAST = "host-settings-not-saved";

/** Shows each failed save of the host's settings copy while the signed-in shell is up. */
export function useSettingsNotSavedNotice(): void {
  const { t } = useTranslation("nav");
  useEffect(
    () =>
      onSettingsNotSaved((message) => {
        toast.error(t("settingsNotSaved", { message, defaultValue: "设置未能保存：{{message}}" }), {
          id: SETTINGS_NOT_SAVED_TOAST,
        });
      }),
    [t],
  );
}
