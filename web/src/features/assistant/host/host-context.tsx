// The signed-in session and styling as the assistant's host hands them over.

import { createContext, useCallback, useContext, useMemo, type ReactNode } from "react";
import type { StyleSlot } from "./style-slots";

export interface OpenclawAuthTokens {
  accessToken: string;
  orgId: string | null;
}

/** Field order is the documented order. */
export interface OpenclawHostContextValue {
  authTokens: OpenclawAuthTokens | null;
  coreBaseUrl: string;
  hostRole: string;
  themeClasses?: Partial<Record<StyleSlot, string>>;
  hideBranding?: boolean;
}

export const MISSING_CONTEXT_PROVIDER =
  "useOpenclawHostContext: missing <OpenclawHostContextProvider> — wrap <OpenclawSpace> with the provider";

const HostContext = createContext<OpenclawHostContextValue | null>(null);

export function OpenclawHostContextProvider({
  authTokens,
  coreBaseUrl,
  hostRole,
  themeClasses,
  hideBranding,
  children,
}: OpenclawHostContextValue & { children?: ReactNode }) {
  const value = useMemo(
    () => ({ authTokens, coreBaseUrl, hostRole, themeClasses, hideBranding }),
    [authTokens, coreBaseUrl, hostRole, themeClasses, hideBranding],
  );
  return <HostContext.Provider value={value}>{children}</HostContext.Provider>;
}

export function useOpenclawHostContext(): OpenclawHostContextValue {
  const value = useContext(HostContext);
  if (!value) throw new Error(MISSING_CONTEXT_PROVIDER);
  return value;
}

/** The host's class string for a style slot when it gives one, else the built-in classes. */
export function styleSlotClass(
  themeClasses: OpenclawHostContextValue["themeClasses"],
  slot: StyleSlot,
  defaultClasses: string,
): string {
  const given = themeClasses?.[slot];
  return typeof given === "string" ? given : defaultClasses;
}

/** Style-slot lookup bound to the host context (the same function while the host's classes stay the same). */
export function useStyleSlot(): (slot: StyleSlot, defaultClasses: string) => string {
  const { themeClasses } = useOpenclawHostContext();
  return useCallback((slot: StyleSlot, defaultClasses: string) => styleSlotClass(themeClasses, slot, defaultClasses), [themeClasses]);
}

/** Whether the host gives its own classes for a slot (some slots also switch defaults off). */
export function useHasStyleSlot(slot: StyleSlot): boolean {
  const { themeClasses } = useOpenclawHostContext();
  return typeof themeClasses?.[slot] === "string";
}
