// The pictures and videos of a product or variant: picked files show from object
// URLs (released when an entry is removed or the list goes away), one entry is
// the thumbnail.

import { Button, Chip } from "@heroui/react";
import { Star, Trash, UploadSimple } from "@phosphor-icons/react";
import { useEffect, useRef } from "react";
import { MEDIA_ACCEPT, showsAsVideo, withPickedFiles, withThumbnail, type MediaEntry } from "./media-entries";

export interface MediaListProps {
  entries: MediaEntry[];
  onChange: (entries: MediaEntry[]) => void;
  uploadLabel: string;
  emptyText: string;
  /** The variant editor also shows a URL ending in ".mp4" as a video. */
  mp4UrlIsVideo?: boolean;
  disabled?: boolean;
}

export function MediaList({ entries, onChange, uploadLabel, emptyText, mp4UrlIsVideo = false, disabled = false }: MediaListProps) {
  const input = useRef<HTMLInputElement>(null);
  const latest = useRef(entries);
  latest.current = entries;
  // Object URLs of the entries still shown are released when the list goes away.
  useEffect(() => () => latest.current.forEach((entry) => entry.previewUrl && URL.revokeObjectURL(entry.previewUrl)), []);

  const pick = (files: FileList | null) => {
    if (!files || files.length === 0) return;
    onChange(withPickedFiles(entries, [...files], Date.now(), (file) => URL.createObjectURL(file)));
  };
  const remove = (entry: MediaEntry) => {
    if (entry.previewUrl) URL.revokeObjectURL(entry.previewUrl);
    onChange(entries.filter((e) => e.id !== entry.id));
  };

  return (
    <div className="flex flex-col gap-3" data-testid="media-list">
      <div>
        <input
          ref={input}
          type="file"
          accept={MEDIA_ACCEPT}
          multiple
          hidden
          data-testid="media-file-input"
          onChange={(event) => {
            pick(event.currentTarget.files);
            event.currentTarget.value = "";
          }}
        />
        <Button size="sm" variant="flat" startContent={<UploadSimple />} isDisabled={disabled} onPress={() => input.current?.click()}>
          {uploadLabel}
        </Button>
      </div>
      {entries.length === 0 ? (
        <p className="text-sm text-default-400">{emptyText}</p>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(112px,1fr))] gap-3">
          {entries.map((entry) => {
            const src = entry.previewUrl || entry.url;
            return (
              <li key={entry.id} className="flex flex-col gap-1 rounded-medium border border-default-200 p-1.5" data-testid="media-entry">
                <div className="relative aspect-square overflow-hidden rounded-small bg-default-100">
                  {showsAsVideo(entry, mp4UrlIsVideo) ? (
                    <video src={src} className="h-full w-full object-cover" muted />
                  ) : (
                    <img src={src} alt="" className="h-full w-full object-cover" />
                  )}
                  {entry.isThumbnail && (
                    <Chip size="sm" color="primary" className="absolute left-1 top-1">
                      缩略图
                    </Chip>
                  )}
                </div>
                <div className="flex justify-between gap-1">
                  <Button
                    size="sm"
                    variant="light"
                    isIconOnly
                    aria-label="设为缩略图"
                    title="设为缩略图"
                    isDisabled={disabled || entry.isThumbnail}
                    onPress={() => onChange(withThumbnail(entries, entry.id))}
                  >
                    <Star />
                  </Button>
                  <Button size="sm" variant="light" color="danger" isIconOnly aria-label="移除" title="移除" isDisabled={disabled} onPress={() => remove(entry)}>
                    <Trash />
                  </Button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
