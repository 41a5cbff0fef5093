// Languages of the extension console: the fallback chain of a language and the
// localised text of a value that comes with a per-language map.

import { isObject } from "../../api/site-records";

/**
 * The language itself ("zh-CN" when empty), its base, then its family's defaults
 * (zh-CN, zh or en-US, en), then en-US, en, zh-CN, zh; no empties or repeats.
 */
export function localeChain(language: string): string[] {
  const first = language || "zh-CN";
  const base = first.split("-")[0];
  const family = base === "zh" ? ["zh-CN", "zh"] : base === "en" ? ["en-US", "en"] : [];
  const chain: string[] = [];
  for (const code of [first, base, ...family, "en-US", "en", "zh-CN", "zh"]) {
    if (code && !chain.includes(code)) chain.push(code);
  }
  return chain;
}

/** The first non-empty text of the chain's languages in `map`, else `base`. */
export function pickLocalized(base: unknown, map: unknown, language: string): string {
  if (isObject(map)) {
    for (const code of localeChain(language)) {
      const text = Object.hasOwn(map, code) ? map[code] : undefined;
      if (typeof text === "string" && text !== "") return text;
    }
  }
  return typeof base === "string" ? base : base === undefined || base === null ? "" : String(base);
}
