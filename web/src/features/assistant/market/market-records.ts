// The catalogue records as the stores read them. Replies come from another
// service: every field is optional and read defensively.

export interface SkillListing {
  slug: string;
  title?: string;
  briefIntro?: string;
  coverUrl?: string;
  installCount?: number;
  granted?: boolean;
}

export interface SkillDetail extends SkillListing {
  developer?: string;
  applicableScenarios?: string[];
}

export type CoreFeature = string | { title?: string; desc?: string };

export interface OnboardingItem {
  title?: string;
  content?: string;
  isScheduled?: boolean;
}

export interface EmployeeListing {
  id: string;
  title?: string;
  shortDesc?: string;
  category?: string;
  installed?: boolean;
  agentTemplateSnapshot?: {
    iconUrl?: string;
    coreFeatures?: CoreFeature[];
    onboardingJson?: { items?: OnboardingItem[] };
  };
}

export interface ConnectorListing {
  platformId: string;
  name?: string;
  description?: string;
  iconUrl?: string;
  categories?: string[];
}

export interface ConnectorDetail extends ConnectorListing {
  capabilityDetail?: Array<{ name?: string; desc?: string }>;
  examplePrompts?: string[];
  skillSlug?: string;
}

export interface JobTemplate {
  id: string;
  title?: string;
  description?: string;
  cronExpr?: string;
  payloadMessage?: string;
}

/** The `items` of a reply as a list (anything else reads as empty). */
export function itemsOf<T>(reply: unknown): T[] {
  const items = reply && typeof reply === "object" ? (reply as { items?: unknown }).items : undefined;
  return Array.isArray(items) ? (items as T[]) : [];
}

/** A list of texts: non-texts dropped. */
export function textsOf(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Distinct non-empty values in order of first appearance. */
export function distinctInOrder(values: Iterable<unknown>): string[] {
  const seen = new Set<string>();
  for (const value of values) if (typeof value === "string" && value !== "") seen.add(value);
  return [...seen];
}
