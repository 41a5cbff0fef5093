// The market API's paths. Every path segment taken from a record is encoded, so a
// slug or id holding "/", "?" or "#" stays one segment.

const STORE = "/market/openclaw/store";
export const ALL_CATEGORIES = "全部";

const segment = (value: string) => encodeURIComponent(value);

/** Form parameters in order: pageSize (skills), category (none for "全部"), q (trimmed, none when empty). */
export function storeQuery(category: string, search: string, pageSize?: number): string {
  const params = new URLSearchParams();
  if (pageSize !== undefined) params.set("pageSize", String(pageSize));
  if (category && category !== ALL_CATEGORIES) params.set("category", category);
  const q = search.trim();
  if (q) params.set("q", q);
  return params.toString();
}

export const SKILL_PAGE_SIZE = 48;

export const marketPaths = {
  skillCategories: `${STORE}/skills/categories`,
  skills: (category: string, search: string) => `${STORE}/skills?${storeQuery(category, search, SKILL_PAGE_SIZE)}`,
  skill: (slug: string) => `${STORE}/skills/${segment(slug)}`,
  installSkill: (slug: string) => `${STORE}/skills/${segment(slug)}/install`,
  uninstallSkill: (slug: string) => `${STORE}/skills/${segment(slug)}/uninstall`,
  employees: "/market/openclaw/agents",
  installEmployee: "/market/openclaw/agents/install",
  connectors: (category: string, search: string) => `${STORE}/connectors?${storeQuery(category, search)}`,
  connector: (platformId: string) => `${STORE}/connectors/${segment(platformId)}`,
  connect: (platformId: string) => `${STORE}/connectors/${segment(platformId)}/connect`,
  jobTemplates: `${STORE}/cron-templates`,
  installJobTemplate: (id: string) => `${STORE}/cron-templates/${segment(id)}/install`,
  /** Not a market path: the governed language-model providers (configuration tab). */
  llmProviders: "/platform/openclaw/llm-providers",
} as const;
