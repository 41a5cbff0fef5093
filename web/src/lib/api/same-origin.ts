/**
 * Whether `url` is on the same origin as `base`. An address that does not parse, or one with an
 * opaque origin (file:, data:, blob: ...), matches nothing: credentials go only where both ends
 * name one real origin.
 */
export function sameOrigin(url: string, base: string): boolean {
  const a = originOf(url);
  return a !== null && a === originOf(base);
}

/** The origin of `url` ("https://example.com:8443"); null for an address that does not parse or has an opaque origin. */
export function originOf(url: string): string | null {
  try {
    const origin = new URL(url).origin;
    return origin === "null" ? null : origin;
  } catch {
    return null;
  }
}
