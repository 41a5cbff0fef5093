// What the application shell asks of the sign-in state: the user, the
// selected enterprise, scope tests and sign-out.

import { createPermissionSet } from "../features/auth/utils/permissions";
import { readJwtPayload } from "../features/auth/utils/jwt";
import { useAuthStore } from "../features/auth/stores/auth-store";
import { currentScopes, getAccessToken, getDisplayName, getUsableTokens, isSessionLive } from "../features/auth/session/tokens";
import { navigatePage } from "../lib/navigation";

export interface ShellUser {
  name: string;
  username: string;
}

export function getUser(): ShellUser | null {
  if (!isSessionLive() && !useAuthStore.getState().token) return null;
  const displayName = getDisplayName();
  const parts = displayName.split(" · ");
  return { name: displayName || "商户", username: parts.length > 1 ? parts[1] : displayName };
}

export function getSelectedOrgId(): string | null {
  const usable = getUsableTokens();
  return usable ? (usable.orgId ?? null) : useAuthStore.getState().enterpriseId;
}

export async function logoutAndLeave(): Promise<void> {
  await useAuthStore.getState().logout();
  navigatePage("/");
}

export function hasAnyScope(...wanted: string[]): boolean {
  if (wanted.length === 0) return true;
  const token = getAccessToken() ?? useAuthStore.getState().token;
  if (!token) return false;
  let scopes = currentScopes();
  let roles: string[] = [];
  let hasEnterprise = false;
  const payload = readJwtPayload(token);
  if (payload) {
    if (scopes.length === 0 && typeof payload.scope === "string") scopes = payload.scope.split(" ");
    const roleList = Array.isArray(payload.organization_roles)
      ? payload.organization_roles
      : Array.isArray(payload.roles)
        ? payload.roles
        : [];
    roles = roleList.filter((r): r is string => typeof r === "string");
    hasEnterprise =
      typeof payload.organization_id === "string" ||
      typeof payload.org_id === "string" ||
      typeof payload.enterprise_id === "string" ||
      (Array.isArray(payload.organization_roles) && payload.organization_roles.length > 0);
  }
  return createPermissionSet(scopes, roles, hasEnterprise).hasAny(...wanted);
}
