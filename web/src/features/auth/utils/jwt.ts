// Reading the payload of a platform access token (a JWT). Nothing here checks
// signatures: the platform does that; the page only reads claims.

export type JwtPayload = Record<string, unknown>;

function base64UrlDecode(part: string): string {
  let b64 = part.replace(/-/g, "+").replace(/_/g, "/");
  while (b64.length % 4 !== 0) b64 += "=";
  const binary = atob(b64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder("utf-8", { fatal: false }).decode(bytes);
}

/**
 * Decodes the payload; throws "Invalid JWT" unless the token has exactly three
 * parts and its second part is base64url of a JSON object.
 */
export function decodeJwtPayload(token: string): JwtPayload {
  const parts = typeof token === "string" ? token.split(".") : [];
  if (parts.length !== 3) throw new Error("Invalid JWT");
  let value: unknown;
  try {
    value = JSON.parse(base64UrlDecode(parts[1]));
  } catch {
    throw new Error("Invalid JWT");
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("Invalid JWT");
  return value as JwtPayload;
}

/** Reads the payload from the second part without the three-part rule; null when unreadable. */
export function readJwtPayload(token: string | null | undefined): JwtPayload | null {
  if (typeof token !== "string") return null;
  const part = token.split(".")[1];
  if (!part) return null;
  try {
    const value: unknown = JSON.parse(base64UrlDecode(part));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as JwtPayload) : null;
  } catch {
    return null;
  }
}

/** The user key: the token's subject, ":" and the enterprise id (empty parts when missing). */
export function userKeyOf(token: string | null | undefined, enterpriseId: string | null | undefined): string {
  const sub = readJwtPayload(token)?.sub;
  const subject = typeof sub === "string" || typeof sub === "number" ? String(sub) : "";
  return `${subject}:${enterpriseId ?? ""}`;
}
