// Scans into a book: each chosen file, one after the other, is uploaded and becomes a new template.

import { Button } from "@heroui/react";
import { useRef, useState, type ChangeEvent } from "react";
import { siteApi } from "../../api/site-api";
import { uploadedFileUrl, workshopApi } from "../workshop-api";
import type { WorkshopCopy } from "../workshop-copy";
import type { Book } from "../workshop-types";

/** The file name without its last extension ("page.01.png" → "page.01"). */
export function scanTitle(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export function ScanUpload({
  siteId,
  bookId,
  nextPageNo,
  copy,
  onDone,
}: {
  siteId: string;
  bookId: Book["id"];
  /** Page number of the first scan: the book's template count + 1. */
  nextPageNo: number;
  copy: WorkshopCopy;
  onDone(): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  const run = async (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    if (files.length === 0) return;
    setFailed(false);
    let completed = true;
    for (const [index, file] of files.entries()) {
      setProgress(`${index + 1}/${files.length}`);
      try {
        const url = uploadedFileUrl(await siteApi.uploads.create([file]));
        await workshopApi.createTemplate(siteId, { book_id: bookId, page_no: nextPageNo + index, title: scanTitle(file.name), source_key: url });
      } catch {
        setFailed(true);
        completed = false;
        break;
      }
    }
    setProgress(null);
    if (input.current) input.current.value = "";
    if (completed) onDone();
  };

  return (
    <div className="flex items-center gap-2">
      <input ref={input} type="file" accept="image/png,image/jpeg" multiple hidden data-testid={`scan-input-${bookId}`} onChange={(event) => void run(event)} />
      <Button size="sm" variant="flat" isDisabled={progress !== null} onPress={() => input.current?.click()}>
        {progress ?? copy.uploadScans}
      </Button>
      {failed && (
        <span role="alert" className="text-xs text-danger">
          {copy.actionError}
        </span>
      )}
    </div>
  );
}
