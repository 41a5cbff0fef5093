// Stories of an extension's story collection as the editor reads and merges them.

import { isObject, textOf } from "../../api/site-records";

export interface StoryRecord {
  id: string;
  title: string;
  slug: string;
  summary: string;
  category_key: string;
  volume_key: string;
  /** Empty when the story has none (shown as "draft"). */
  status: string;
  locale: string;
}

export type StoryForm = Pick<StoryRecord, "title" | "slug" | "summary" | "category_key" | "volume_key">;

export function toStory(value: unknown): StoryRecord {
  const s = isObject(value) ? value : {};
  return {
    id: textOf(s.id),
    title: textOf(s.title),
    slug: textOf(s.slug),
    summary: textOf(s.summary),
    category_key: textOf(s.category_key),
    volume_key: textOf(s.volume_key),
    status: textOf(s.status),
    locale: textOf(s.locale),
  };
}

export function storyForm(story: StoryRecord | null): StoryForm {
  return {
    title: story?.title ?? "",
    slug: story?.slug ?? "",
    summary: story?.summary ?? "",
    category_key: story?.category_key ?? "",
    volume_key: story?.volume_key ?? "",
  };
}

/** The list with the reply's story: over the entry with its id, else first. */
export function mergeStory(list: StoryRecord[], story: StoryRecord): StoryRecord[] {
  return list.some((s) => s.id === story.id) ? list.map((s) => (s.id === story.id ? { ...s, ...story } : s)) : [story, ...list];
}
