// Constant settings fixed when the front end is built. The deployment passes
// the endpoints in as VITE_CORE_API_URL and VITE_SITE_WEB_URL.

/** Development fallback of the core platform's API base. */
export const DEFAULT_CORE_API_URL = "http://localhost:8080/api/v1";
/** Public avatar-image service of the avatar dialog's gallery. */
export const DEFAULT_AVATAR_SERVICE_URL = "https://api.dicebear.com";
/** Development fallback of the site service's base. */
export const DEFAULT_SITE_WEB_URL = "http://localhost:9000";
/** Development fallback of the platform's storefront domain (a loopback name: sites answer on port 3100). */
export const DEFAULT_STOREFRONT_DOMAIN = "localhost";

/** Build-setting key of the core platform's API base (ends in "/api/v1"). */
export const CORE_API_URL_SETTING = "VITE_CORE_API_URL";
/** Build-setting key of the site service's base. */
export const SITE_WEB_URL_SETTING = "VITE_SITE_WEB_URL";

const env = import.meta.env;

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

const settings: Record<string, string | boolean> = {
  BASE_URL: env.BASE_URL,
  DEV: env.DEV,
  MODE: env.MODE,
  PROD: env.PROD,
  SSR: env.SSR,
  [CORE_API_URL_SETTING]: text(env.VITE_CORE_API_URL) ?? DEFAULT_CORE_API_URL,
  [SITE_WEB_URL_SETTING]: text(env.VITE_SITE_WEB_URL) ?? DEFAULT_SITE_WEB_URL,
};
const devEnterprise = text(env.VITE_DEV_ENTERPRISE_ID);
if (devEnterprise) settings.VITE_DEV_ENTERPRISE_ID = devEnterprise;
// Mock sign-in exists only in development builds.
if (env.DEV && text(env.VITE_MOCK_AUTH)) settings.VITE_MOCK_AUTH = env.VITE_MOCK_AUTH as string;

export const BuildSettings: Readonly<Record<string, string | boolean>> = Object.freeze(settings);

export const CORE_API_URL = BuildSettings[CORE_API_URL_SETTING] as string;
export const SITE_WEB_URL = BuildSettings[SITE_WEB_URL_SETTING] as string;
/** The site service's base, read at each call so that a test can point the setting at a stand-in. */
export function siteWebUrl(): string {
  return text(env.VITE_SITE_WEB_URL) ?? DEFAULT_SITE_WEB_URL;
}
/** The platform's storefront domain: a site without a custom domain lives at "<slug>.<domain>". */
export const STOREFRONT_DOMAIN = text(env.VITE_STOREFRONT_DOMAIN) ?? DEFAULT_STOREFRONT_DOMAIN;
export const AVATAR_SERVICE_URL = text(env.VITE_AVATAR_SERVICE_URL) ?? DEFAULT_AVATAR_SERVICE_URL;

/** The core platform's base: the API base without its trailing "/api/v1". */
export function coreBaseOf(apiBase: string): string {
  return apiBase.replace(/\/api\/v1\/?$/, "");
}

export const CORE_BASE_URL = coreBaseOf(CORE_API_URL);
