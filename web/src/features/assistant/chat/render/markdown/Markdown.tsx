// Markdown of a chat message; the renderer loads lazily and the first page of the plain text
// stands in meanwhile.

import { lazy, Suspense } from "react";
import type { MarkdownBodyProps } from "./MarkdownBody";
import { TEXT_PAGE_CHARS, textPage } from "./render-bounds";

const MarkdownBody = lazy(() => import("./MarkdownBody"));

export function Markdown(props: MarkdownBodyProps) {
  return (
    <Suspense fallback={<div className="whitespace-pre-wrap break-words text-sm">{textPage(props.text, 1, TEXT_PAGE_CHARS).shown}</div>}>
      <MarkdownBody {...props} />
    </Suspense>
  );
}
