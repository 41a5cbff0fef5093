// The handle a category or collection gets from its name.

/**
 * Lower case, runs of blanks and underscores as one "-", only a–z, 0–9, CJK
 * ideographs and "-" kept, "-" runs collapsed and trimmed: "Summer Sale_2026!"
 * gives "summer-sale-2026", "夏季 新品" gives "夏季-新品".
 */
export function slugifyHandle(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/g, "-")
    .replace(/[^a-z0-9\u4e00-\u9fff-]/g, "")
    .replace(/-+/g, "-")
    .replace(/^-|-$/g, "");
}

/**
 * The handle field of a new record follows its name until the user types in it;
 * an edited record's handle never follows.
 */
export interface HandleFollow {
  handle: string;
  handleEdited: boolean;
}

export function followName(state: HandleFollow, name: string): HandleFollow {
  return state.handleEdited ? state : { ...state, handle: slugifyHandle(name) };
}
