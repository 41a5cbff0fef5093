// Markdown of a chat message; the renderer loads lazily and the plain text stands in meanwhile.

import { lazy, Suspense } from "react";
import type { MarkdownBodyProps } from "./MarkdownBody";

const MarkdownBody = lazy(() => import("./MarkdownBody"));

export function Markdown(props: MarkdownBodyProps) {
  return (
    <Suspense fallback={<div className="whitespace-pre-wrap break-words text-sm">{props.text}</div>}>
      <MarkdownBody {...props} />
    </Suspense>
  );
}
