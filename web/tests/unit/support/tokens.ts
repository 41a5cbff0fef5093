function b64url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

export function jwt(claims: Record<string, unknown>): string {
  return `${b64url(JSON.stringify({ alg: "none" }))}.${b64url(JSON.stringify(claims))}.sig`;
}

export function tokenSet(overrides: Partial<{ sub: string; orgId: string; expiresAt: number; refreshToken: string; scopes: string[] }> = {}) {
  const sub = overrides.sub ?? "u-1";
  const orgId = overrides.orgId ?? "ent-1";
  const expiresAt = overrides.expiresAt ?? Date.now() + 3600_000;
  return {
    accessToken: jwt({ sub, enterprise_id: orgId, exp: Math.floor(expiresAt / 1000) }),
    refreshToken: overrides.refreshToken ?? "rt-1",
    idToken: "",
    expiresAt,
    orgId,
    scopes: overrides.scopes ?? ["launcher:site:read"],
  };
}
