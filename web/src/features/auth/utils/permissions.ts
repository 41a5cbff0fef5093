// The permission set behind the shell's scope tests.

export interface PermissionSet {
  scopes: ReadonlySet<string>;
  roles: ReadonlySet<string>;
  isPlatformAdmin: boolean;
  hasPlatformOpenclaw: boolean;
  hasEnterprise: boolean;
  has(scope: string): boolean;
  hasAny(...scopes: string[]): boolean;
}

export function createPermissionSet(scopes: Iterable<string>, roles: Iterable<string>, hasEnterprise: boolean): PermissionSet {
  const scopeSet = new Set(scopes);
  const roleSet = new Set(roles);
  const isPlatformAdmin = roleSet.has("platform_admin") || scopeSet.has("platform:openclaw:admin");
  return {
    scopes: scopeSet,
    roles: roleSet,
    isPlatformAdmin,
    hasPlatformOpenclaw:
      isPlatformAdmin || scopeSet.has("platform:openclaw:manage") || scopeSet.has("platform:openclaw:read"),
    hasEnterprise,
    has: (scope) => scopeSet.has(scope),
    hasAny: (...wanted) => wanted.some((scope) => scopeSet.has(scope)),
  };
}
