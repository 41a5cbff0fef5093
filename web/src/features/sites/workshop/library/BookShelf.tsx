// The books tab: books of scanned pages, adding a book, and the scan upload of each.

import { Button, Chip, Input, Spinner } from "@heroui/react";
import { useState } from "react";
import { Loaded } from "../../components/Loaded";
import { LongText } from "../../components/LongText";
import { useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { workshopApi } from "../workshop-api";
import { useListAgainOnCopy } from "../use-list-again-on-copy";
import { loadFailureCopy, type WorkshopCopy } from "../workshop-copy";
import { ScanUpload } from "./ScanUpload";
import { ActionErrorLine } from "../ActionErrorLine";

const BOOKS = ["workshop", "books"] as const;

export function BookShelf({ siteId, copy }: { siteId: string; copy: WorkshopCopy }) {
  const booksLoad = useSiteQuery({ key: BOOKS, load: () => workshopApi.listBooks(siteId) });
  const { invalidate } = useSiteCache();
  useListAgainOnCopy(copy, booksLoad);
  const [title, setTitle] = useState("");
  const [sku, setSku] = useState("");
  const [adding, setAdding] = useState(false);
  const [actionFailed, setActionFailed] = useState(false);

  const listAgain = () => invalidate(BOOKS);

  const addBook = async () => {
    const name = title.trim();
    if (name === "") return;
    setAdding(true);
    setActionFailed(false);
    try {
      const book: Record<string, unknown> = { title: name };
      if (sku.trim() !== "") book.sku = sku.trim();
      await workshopApi.upsertBook(siteId, book);
      setTitle("");
      setSku("");
      await listAgain();
    } catch {
      setActionFailed(true);
    } finally {
      setAdding(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <form
        className="flex flex-wrap items-end gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void addBook();
        }}
      >
        <Input size="sm" className="max-w-xs" label={copy.bookTitle} value={title} onValueChange={setTitle} />
        <Input size="sm" className="max-w-[180px]" label="SKU" value={sku} onValueChange={setSku} />
        <Button size="sm" color="primary" type="submit" isLoading={adding} isDisabled={title.trim() === ""}>
          {copy.addBook}
        </Button>
      </form>
      {actionFailed && <ActionErrorLine text={copy.actionError} />}
      <Loaded query={booksLoad} {...loadFailureCopy(copy)} loading={<Spinner size="sm" />}>
        {(books) =>
          books.length === 0 ? (
            // "No books" only for a list that answered empty, never for one that failed to load.
            <p className="text-sm text-default-500">{copy.noBooks}</p>
          ) : (
            <ul className="flex flex-col divide-y divide-default-200 rounded-lg border border-default-200" aria-label={copy.booksTab}>
              {books.map((book) => (
                <li key={String(book.id)} data-testid={`book-row-${book.id}`} className="flex flex-wrap items-center gap-3 px-3 py-2">
                  <div className="min-w-0 flex-1">
                    <LongText text={String(book.title ?? "")} className="text-sm font-medium" />
                    {book.sku && <LongText text={String(book.sku)} className="text-xs text-default-500" />}
                  </div>
                  <Chip size="sm" variant="flat" className="font-mono">
                    {book.template_count ?? 0}
                  </Chip>
                  <ScanUpload
                    siteId={siteId}
                    bookId={book.id}
                    nextPageNo={(typeof book.template_count === "number" ? book.template_count : 0) + 1}
                    copy={copy}
                    onDone={() => void listAgain()}
                  />
                </li>
              ))}
            </ul>
          )
        }
      </Loaded>
    </div>
  );
}
