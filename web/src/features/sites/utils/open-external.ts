// Opening an address outside the application: the system browser inside the
// desktop host, a new browsing context in a plain browser.

import { isDesktopHost, shellOpen } from "../../../host/bridge";

const HOST_START = /^[a-z0-9-]+(\.[a-z0-9-]+)+(\/|$)/i;

/**
 * The address to open for a text, or null: "http://" and "https://" addresses as
 * they are, "//host" with "https:", a text that starts with a host name with
 * "https://"; always the trimmed text.
 */
export function normalizeExternalUrl(text: string): string | null {
  const trimmed = typeof text === "string" ? text.trim() : "";
  if (trimmed === "") return null;
  if (/^https?:\/\//i.test(trimmed)) return trimmed;
  if (trimmed.startsWith("//")) return `https:${trimmed}`;
  if (HOST_START.test(trimmed)) return `https://${trimmed}`;
  return null;
}

function openInNewContext(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

/** Opens an address outside the application; reports problems on the console only, never throws. */
export async function openExternal(text: string): Promise<void> {
  const url = normalizeExternalUrl(text);
  if (url === null) {
    console.error("[openExternal] invalid URL:", text);
    return;
  }
  if (isDesktopHost()) {
    try {
      await shellOpen(url);
      return;
    } catch (error) {
      console.error("[openExternal] failed:", error);
    }
  }
  try {
    openInNewContext(url);
  } catch (error) {
    console.error("[openExternal] failed:", error);
  }
}
