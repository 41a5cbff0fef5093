// Thin layer over the global that the desktop host injects into the page.
// Everything else in the front end reaches the host only through this module.

import { errorText } from "../lib/errors/error-text";

export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface HostGlobal {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __KORVEX_HOST__?: HostGlobal;
  }
}

export const HOST_UNAVAILABLE = "desktop host not available";

const NOT_FOUND_PATTERN = /unknown command|command .*not found|not found.*command/i;

function hostGlobal(): HostGlobal | undefined {
  if (typeof window === "undefined") return undefined;
  const host = window.__KORVEX_HOST__;
  return host && typeof host.invoke === "function" ? host : undefined;
}

/** True when the page runs inside the desktop host. */
export function isDesktopHost(): boolean {
  return hostGlobal() !== undefined;
}

/** The host's answer for a command it does not offer. */
export function isCommandNotFound(reason: unknown): boolean {
  return NOT_FOUND_PATTERN.test(errorText(reason));
}

/**
 * Calls a host command. Rejects with an Error carrying the host's message;
 * outside the host it rejects with HOST_UNAVAILABLE and logs nothing.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = hostGlobal();
  if (!host) throw new Error(HOST_UNAVAILABLE);
  try {
    return (await host.invoke(command, args)) as T;
  } catch (reason) {
    throw new Error(errorText(reason, String(reason)));
  }
}

/** Subscribes to a host event; resolves with the function that removes the listener. */
export async function listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
  const host = hostGlobal();
  if (!host || typeof host.listen !== "function") throw new Error(HOST_UNAVAILABLE);
  try {
    const unlisten = await host.listen(event, handler as (event: HostEvent) => void);
    return typeof unlisten === "function" ? unlisten : () => {};
  } catch (reason) {
    throw new Error(errorText(reason, String(reason)));
  }
}

/** Host event of the main window's focus: payload true when it gains focus, false when it loses it. */
export const WINDOW_FOCUS_EVENT = "window-focus-changed";

/**
 * Calls the handler whenever the main window gains focus, as the host reports
 * it. Outside the host the subscription is refused like every other host service.
 */
export function onWindowFocus(handler: () => void): Promise<Unlisten> {
  return listen<unknown>(WINDOW_FOCUS_EVENT, ({ payload }) => {
    if (payload === true) handler();
  });
}

/** DOM event on the top window by which the page tells the desktop host its first screen is drawn. */
export const FIRST_SCREEN_DRAWN_EVENT = "korvex-host:first-screen-drawn";

/**
 * Tells the desktop host, once the frame that shows it has been drawn, that the page's first
 * screen is on the window: the host's start sign goes then, not when the page has loaded.
 * Outside the host nobody listens.
 */
export function tellFirstScreenDrawn(): void {
  if (typeof window === "undefined") return;
  // The first callback runs before the frame with the screen, the second once it is drawn.
  requestAnimationFrame(() => requestAnimationFrame(() => window.dispatchEvent(new Event(FIRST_SCREEN_DRAWN_EVENT))));
}

/** Deletes one key of a host key-value store file and saves the file. */
export async function storeDeleteKey(file: string, key: string): Promise<void> {
  const rid = await invoke<number>("plugin:store|load", { path: file });
  await invoke("plugin:store|delete", { rid, key });
  await invoke("plugin:store|save", { rid });
}

/** Sets one key of a host key-value store file and saves the file. */
export async function storeSetKey(file: string, key: string, value: unknown): Promise<void> {
  const rid = await invoke<number>("plugin:store|load", { path: file });
  await invoke("plugin:store|set", { rid, key, value });
  await invoke("plugin:store|save", { rid });
}

/**
 * Host store file and keys that hold what the host's first frame needs: the theme preference, and
 * whether a session is kept (the next start opens the application, not the login page).
 */
export const HOST_SETTINGS_FILE = "settings.json";
export const HOST_THEME_KEY = "theme";
export const HOST_SIGNED_IN_KEY = "signedIn";

/** Hears the host's message each time a settings copy could not be saved. */
export type SettingsNotSavedListener = (message: string) => void;

const settingsNotSavedListeners = new Set<SettingsNotSavedListener>();
// A failure that came while nobody listened: told to the next listener, once.
let unheardSettingsFailure: string | null = null;

function reportSettingsNotSaved(reason: unknown): void {
  const message = errorText(reason, String(reason));
  console.error(`host settings not saved: ${message}`);
  if (settingsNotSavedListeners.size === 0) {
    unheardSettingsFailure = message;
    return;
  }
  for (const listener of [...settingsNotSavedListeners]) listener(message);
}

/**
 * Tells `listener` every failed save of the host's settings copy (theme, kept sign-in), with the
 * host's message; a failure from before anyone listened is told to the first listener at once.
 */
export function onSettingsNotSaved(listener: SettingsNotSavedListener): Unlisten {
  settingsNotSavedListeners.add(listener);
  if (unheardSettingsFailure !== null) {
    const message = unheardSettingsFailure;
    unheardSettingsFailure = null;
    listener(message);
  }
  return () => settingsNotSavedListeners.delete(listener);
}

/**
 * Tells the desktop host the theme preference, for the window's colours at the next start; a
 * failed save goes to the console and to `onSettingsNotSaved`. Outside the host, nothing.
 */
export function mirrorThemePreference(preference: string): void {
  if (!isDesktopHost()) return;
  storeSetKey(HOST_SETTINGS_FILE, HOST_THEME_KEY, preference).catch(reportSettingsNotSaved);
}

/**
 * Tells the desktop host whether the user is signed in, for the window's colours at the next
 * start; a failed save is reported as `mirrorThemePreference`'s is. Outside the host, nothing.
 */
export function mirrorSignedIn(signedIn: boolean): void {
  if (!isDesktopHost()) return;
  storeSetKey(HOST_SETTINGS_FILE, HOST_SIGNED_IN_KEY, signedIn).catch(reportSettingsNotSaved);
}

/**
 * Why the host's web view keeps the page's data (storage, the kept sign-in) in memory only for this
 * run: its data or cache folder was refused, in the host's words. Null when it keeps them on disk,
 * and outside the host or with a host that cannot say.
 */
export async function webDataInMemory(): Promise<string | null> {
  if (!isDesktopHost()) return null;
  try {
    const reason = await invoke<unknown>("plugin:app|web_data_in_memory");
    return typeof reason === "string" ? reason : null;
  } catch {
    return null;
  }
}

/** The application's version as the host reports it. */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** Opens an address with the system's handler. */
export async function shellOpen(target: string): Promise<void> {
  await invoke("plugin:shell|open", { path: target });
}
