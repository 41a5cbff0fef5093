// The preview's products, one row each. A file may hold tens of thousands of them: only the rows
// in view (and a screen's height around them) are drawn, in the page's own scrolling, and a
// row's picture is fetched when its row is drawn. Tab walks the remove buttons row by row: the
// next row is drawn before the focus reaches it, and the browser scrolls it into view. A row
// draws no more of a text than its lines can show (a cell may hold megabytes), and while the
// list is being imported its rows cannot be removed.

import { Button, Chip } from "@heroui/react";
import { Image as ImageIcon, Trash } from "@phosphor-icons/react";
import { forwardRef, memo, useLayoutEffect, useRef, useState, type HTMLAttributes } from "react";
import { Virtuoso } from "react-virtuoso";
import { textOf, type JsonObject } from "../api/site-records";
import { previewPriceText, shownText } from "./import-rules";

/** Drawn beyond the visible part of the page, above and below (px). */
const DRAWN_AROUND_PX = 800;

/** The nearest ancestor that scrolls vertically, or null for the document. */
function scrollParentOf(element: HTMLElement | null): HTMLElement | null {
  for (let parent = element?.parentElement ?? null; parent; parent = parent.parentElement) {
    const { overflowY } = getComputedStyle(parent);
    if (overflowY === "auto" || overflowY === "scroll") return parent;
  }
  return null;
}

interface RowProps {
  product: JsonObject;
  index: number;
  onRemove: (index: number) => void;
  locked: boolean;
}

const PreviewRow = memo(function PreviewRow({ product, index, onRemove, locked }: RowProps) {
  const images = Array.isArray(product.images) ? product.images : [];
  const variants = Array.isArray(product.variants) ? product.variants : [];
  const first = images[0] as JsonObject | undefined;
  const image = first ? textOf(first.remote_url) : "";
  return (
    <div className={`flex items-center gap-3 px-3 py-2 ${index > 0 ? "border-t border-default-100" : ""}`} data-testid="preview-row">
      <div className="flex h-14 w-14 shrink-0 items-center justify-center overflow-hidden rounded-medium bg-default-100">
        {image ? <img src={image} alt="" loading="lazy" decoding="async" className="h-full w-full object-cover" /> : <ImageIcon size={24} className="text-default-400" />}
      </div>
      <div className="min-w-0 flex-1">
        <p className="line-clamp-2 font-medium">{shownText(textOf(product.title))}</p>
        <div className="flex flex-wrap items-center gap-2 text-xs text-default-500">
          <Chip size="sm" variant="flat">
            {shownText(textOf(product.source_type))}
          </Chip>
          {textOf(product.external_id) && <span>{shownText(textOf(product.external_id))}</span>}
          {variants.length > 1 && <span>{variants.length} 个变体</span>}
          {images.length > 0 && <span>{images.length} 张图</span>}
        </div>
        <p className="truncate text-xs text-default-500">{shownText(textOf(product.description))}</p>
      </div>
      <span className="shrink-0 text-sm tabular-nums">{previewPriceText(product)}</span>
      <Button size="sm" isIconOnly variant="light" color="danger" aria-label="移除" isDisabled={locked} onPress={() => onRemove(index)}>
        <Trash />
      </Button>
    </div>
  );
});

// The list's own elements; what the virtual list adds for itself (its context, the row's data) stays off the page.
type Extra = { context?: unknown; item?: unknown };

const List = forwardRef<HTMLUListElement, HTMLAttributes<HTMLUListElement> & Extra>(function List({ context: _context, ...props }, ref) {
  return <ul {...props} ref={ref} aria-label="预览" className="rounded-large border border-default-200 bg-content1" />;
});

function Item({ children, context: _context, item: _item, ...props }: HTMLAttributes<HTMLLIElement> & Extra) {
  return <li {...props}>{children}</li>;
}

export function PreviewList({ products, onRemove, locked = false }: { products: JsonObject[]; onRemove: (index: number) => void; locked?: boolean }) {
  const anchor = useRef<HTMLDivElement>(null);
  // The page's scrolling element, once the list is in the page.
  const [scroller, setScroller] = useState<HTMLElement | null | undefined>(undefined);
  useLayoutEffect(() => setScroller(scrollParentOf(anchor.current)), []);
  return (
    <div ref={anchor} data-testid="preview-list">
      {scroller !== undefined && (
        <Virtuoso
          data={products}
          customScrollParent={scroller ?? undefined}
          useWindowScroll={scroller === null}
          increaseViewportBy={DRAWN_AROUND_PX}
          components={{ List, Item }}
          itemContent={(index, product) => <PreviewRow product={product} index={index} onRemove={onRemove} locked={locked} />}
        />
      )}
    </div>
  );
}
