// The pictures and videos of a product or variant as the editors hold them, and
// how they become the `thumbnail` and `images` of a save: new files go to the
// service in one upload, existing entries are kept by URL.

import { isObject, listOf, textOf } from "../../api/site-records";

export type MediaType = "image" | "video";

export interface MediaEntry {
  id: string;
  /** The stored URL; empty until the file is uploaded. */
  url: string;
  isThumbnail: boolean;
  /** The picked file (new entries only). */
  file?: File;
  /** An object URL of the file (new entries only). */
  previewUrl?: string;
  mediaType: MediaType;
}

export interface ResolvedMedia {
  url: string;
  isThumbnail: boolean;
}

export interface MediaFields {
  thumbnail: string | null;
  images: Array<{ url: string }>;
}

export const MEDIA_ACCEPT = "image/*,video/*";

/**
 * The entries of a loaded product or variant: its thumbnail first ("thumb-<id>"),
 * then each image whose URL differs from it.
 */
export function mediaOfRecord(record: Record<string, unknown>): MediaEntry[] {
  const entries: MediaEntry[] = [];
  const thumbnail = textOf(record.thumbnail);
  if (thumbnail !== "") entries.push({ id: `thumb-${textOf(record.id)}`, url: thumbnail, isThumbnail: true, mediaType: "image" });
  for (const image of listOf(record, "images")) {
    if (!isObject(image)) continue;
    const url = textOf(image.url);
    if (url === "" || url === thumbnail) continue;
    entries.push({ id: textOf(image.id) || url, url, isThumbnail: false, mediaType: "image" });
  }
  return entries;
}

const isVideoFile = (file: File | undefined): boolean => (file?.type ?? "").startsWith("video/");

/**
 * The list with one new entry per picked file. Ids are "<ms>-<file name>-<n>", the
 * suffix making each unique in the list even for the same file picked twice. A new
 * entry is the thumbnail only when the list was empty.
 */
export function withPickedFiles(entries: MediaEntry[], files: File[], now: number, previewOf: (file: File) => string): MediaEntry[] {
  const next = [...entries];
  const taken = new Set(entries.map((entry) => entry.id));
  for (const file of files) {
    const base = `${now}-${file.name}`;
    let n = 1;
    while (taken.has(`${base}-${n}`)) n += 1;
    const id = `${base}-${n}`;
    taken.add(id);
    next.push({
      id,
      url: "",
      isThumbnail: next.length === 0,
      file,
      previewUrl: previewOf(file),
      mediaType: isVideoFile(file) ? "video" : "image",
    });
  }
  return next;
}

/** The list with `id` as its only thumbnail. */
export function withThumbnail(entries: MediaEntry[], id: string): MediaEntry[] {
  return entries.map((entry) => ({ ...entry, isThumbnail: entry.id === id }));
}

/** Whether an entry shows as a video; the variant editor also counts a URL ending in ".mp4". */
export function showsAsVideo(entry: MediaEntry, mp4UrlIsVideo = false): boolean {
  if (entry.mediaType === "video" || isVideoFile(entry.file)) return true;
  return mp4UrlIsVideo && entry.url.toLowerCase().endsWith(".mp4");
}

/** The uploaded files' URLs of an `uploads.create` reply, by position; "" where one has none. */
function uploadedUrls(reply: unknown): string[] {
  return listOf(reply, "files").map((file) => (isObject(file) ? textOf(file.url) : ""));
}

/**
 * The media of a save: the kept entries in list order, then the uploaded ones,
 * paired with the upload reply by position (an entry without a returned URL is
 * dropped). All new files go in one upload; when it fails, the save fails. Without
 * a thumbnail left, the first entry becomes it.
 */
export async function resolveMedia(entries: MediaEntry[], upload: (files: File[]) => Promise<unknown>): Promise<ResolvedMedia[]> {
  const result: ResolvedMedia[] = entries
    .filter((entry) => !entry.file && entry.url !== "")
    .map((entry) => ({ url: entry.url, isThumbnail: entry.isThumbnail }));
  const fresh = entries.filter((entry): entry is MediaEntry & { file: File } => entry.file !== undefined);
  if (fresh.length > 0) {
    const urls = uploadedUrls(await upload(fresh.map((entry) => entry.file)));
    fresh.forEach((entry, i) => {
      const url = urls[i] ?? "";
      if (url !== "") result.push({ url, isThumbnail: entry.isThumbnail });
    });
  }
  if (result.length > 0 && !result.some((entry) => entry.isThumbnail)) result[0] = { ...result[0], isThumbnail: true };
  return result;
}

/** `thumbnail` (the first thumbnail's URL, or null) and `images` (every other URL) of a body. */
export function mediaFields(resolved: ResolvedMedia[]): MediaFields {
  const thumbnailIndex = resolved.findIndex((entry) => entry.isThumbnail);
  return {
    thumbnail: thumbnailIndex === -1 ? null : resolved[thumbnailIndex].url,
    images: resolved.filter((_, i) => i !== thumbnailIndex).map((entry) => ({ url: entry.url })),
  };
}
