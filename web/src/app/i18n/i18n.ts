// The one translation store of the front end. It always runs in zh-CN; the
// "nav" texts are fetched from the locale files, the assistant's texts are compiled in.

import i18next, { type i18n } from "i18next";
import HttpBackend from "i18next-http-backend";
import { initReactI18next } from "react-i18next";
import { LANGUAGE } from "./language";
import { openclawEnUS, openclawZhCN } from "./openclaw-texts";

export { LANGUAGE };

export function setUpTranslations(instance: i18n = i18next): Promise<unknown> {
  const ready = instance
    .use(HttpBackend)
    .use(initReactI18next)
    .init({
      lng: LANGUAGE,
      fallbackLng: LANGUAGE,
      supportedLngs: [LANGUAGE, "en-US"],
      defaultNS: "nav",
      ns: ["nav"],
      load: "currentOnly",
      backend: { loadPath: "/locales/{{lng}}/{{ns}}.json" },
      interpolation: { escapeValue: false },
      react: { useSuspense: false },
    });
  return ready.then(
    () => {
      instance.addResourceBundle("zh-CN", "openclaw", openclawZhCN, true, true);
      instance.addResourceBundle("en-US", "openclaw", openclawEnUS, true, true);
    },
    () => undefined,
  );
}
