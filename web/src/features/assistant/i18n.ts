// The assistant's texts: namespace "openclaw", each with its inline default.

import { useTranslation } from "react-i18next";

export const TEXTS_NAMESPACE = "openclaw";

/** `t(key, default, values?)` of the "openclaw" namespace. */
export function useOpenclawTexts() {
  const { t } = useTranslation(TEXTS_NAMESPACE);
  return (key: string, defaultValue: string, values?: Record<string, unknown>) => t(key, { defaultValue, ...values }) as string;
}
