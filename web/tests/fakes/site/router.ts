// Path patterns of the fake site service: "/api/admin/stores/:id" binds one
// segment (decoded), a trailing "/*" binds the rest under "rest".

export type Params = Record<string, string>;

export interface PathPattern {
  method?: string;
  path: string;
  /**
   * Query parameters the request must carry with these values (others may be there too):
   * { offset: "20" } reaches the second page of a list and no other request of its path.
   */
  query?: Record<string, string>;
}

/** The parameters of `path` under `pattern`, or null when it does not match. */
export function matchPath(pattern: string, path: string): Params | null {
  const want = pattern.split("/");
  const have = path.split("/");
  const params: Params = {};
  for (let i = 0; i < want.length; i += 1) {
    const part = want[i];
    if (part === "*" && i === want.length - 1) {
      params.rest = have.slice(i).join("/");
      return params;
    }
    if (i >= have.length) return null;
    if (part.startsWith(":")) {
      if (have[i] === "") return null;
      try {
        params[part.slice(1)] = decodeURIComponent(have[i]);
      } catch {
        return null;
      }
    } else if (part !== have[i]) {
      return null;
    }
  }
  return want.length === have.length ? params : null;
}

/** Whether a request (its query raw, with or without the "?") is one the pattern names. */
export function matches(pattern: PathPattern, method: string, path: string, query = ""): boolean {
  if (pattern.method && pattern.method.toUpperCase() !== method.toUpperCase()) return false;
  if (matchPath(pattern.path, path) === null) return false;
  if (!pattern.query) return true;
  const params = new URLSearchParams(query);
  return Object.entries(pattern.query).every(([name, value]) => params.getAll(name).includes(value));
}
