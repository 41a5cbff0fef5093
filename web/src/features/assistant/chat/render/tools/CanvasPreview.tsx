// A preview of what a tool drew. An SVG is shown as an image (its scripts never
// run), an HTML page in a frame with every sandbox restriction, Markdown as the
// first 600 characters of text.

import { useMemo } from "react";
import type { CanvasKind } from "./tool-result";

const MARKDOWN_PREVIEW = 600;

/** The SVG as a data URL for an image element. */
export const svgImageUrl = (svg: string) => `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg.trim())}`;

export function CanvasPreview({ kind, text }: { kind: CanvasKind; text: string }) {
  const svgUrl = useMemo(() => (kind === "svg" ? svgImageUrl(text) : ""), [kind, text]);
  if (kind === "svg") {
    return <img src={svgUrl} alt="Canvas SVG preview" className="h-auto w-full rounded bg-white" data-testid="canvas-svg" />;
  }
  if (kind === "html") {
    return <iframe sandbox="" srcDoc={text} title="Canvas HTML preview" className="h-64 w-full rounded border border-divider bg-white" data-testid="canvas-html" />;
  }
  return (
    <div className="whitespace-pre-wrap break-words rounded bg-default-50 p-2 text-xs" data-testid="canvas-markdown">
      {text.slice(0, MARKDOWN_PREVIEW)}
      {text.length > MARKDOWN_PREVIEW && '\n…(完整内容点"侧栏查看")'}
    </div>
  );
}
