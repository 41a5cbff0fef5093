import { slugifyHandle } from "../shared/slugify-handle";

/** The body sent: trimmed title, the trimmed handle or the title's slug. */
export function collectionBody(title: string, handle: string): { title: string; handle: string } {
  return { title: title.trim(), handle: handle.trim() || slugifyHandle(title) };
}
