// The language-model providers that the enterprise platform governs, read-only here.

import { apiBaseOf } from "../market/market-client";
import { marketPaths } from "../market/market-paths";

export interface GovernedProvider {
  id?: string;
  provider?: string;
  model?: string;
  enabled?: boolean;
}

/** GET …/platform/openclaw/llm-providers with the bearer token only; rejects on any failure. */
export async function fetchGovernedProviders(coreBaseUrl: string, accessToken: string | null): Promise<GovernedProvider[]> {
  const headers: Record<string, string> = accessToken ? { Authorization: `Bearer ${accessToken}` } : {};
  const reply = await fetch(apiBaseOf(coreBaseUrl) + marketPaths.llmProviders, { headers });
  if (!reply.ok) throw new Error(`GET ${marketPaths.llmProviders} → ${reply.status}`);
  const body = (await reply.json()) as { providers?: unknown };
  return Array.isArray(body?.providers) ? (body.providers as GovernedProvider[]).filter((p) => p && typeof p === "object") : [];
}
