// A "mermaid" code block drawn as a diagram; while the reply still streams its source is shown
// as it grows, and a source that does not parse shows the error box. A diagram too large to
// draw without holding the page shows its source and is drawn only when asked ("绘制图表").

import { Button } from "@heroui/react";
import { useEffect, useState } from "react";
import { errorText } from "../../../../../lib/errors/error-text";
import { renderDiagram, type DrawnDiagram } from "./mermaid-loader";
import { usePagedText } from "./PagedText";
import { diagramTooLarge, lineCount } from "./render-bounds";

type DiagramState = { kind: "drawing" } | { kind: "drawn"; diagram: DrawnDiagram } | { kind: "failed"; error: string };

function Source({ source, className, testId }: { source: string; className: string; testId?: string }) {
  const { shown, more } = usePagedText(source);
  return (
    <>
      <pre className={className} data-testid={testId}>
        {shown}
      </pre>
      {more}
    </>
  );
}

export function MermaidDiagram({ source, streaming }: { source: string; streaming: boolean }) {
  const [state, setState] = useState<DiagramState>({ kind: "drawing" });
  const large = diagramTooLarge(source);
  const [asked, setAsked] = useState(false);
  const draw = !streaming && (!large || asked);

  useEffect(() => {
    if (!draw) return;
    let live = true;
    setState({ kind: "drawing" });
    renderDiagram(source).then(
      (diagram) => live && setState({ kind: "drawn", diagram }),
      (reason) => live && setState({ kind: "failed", error: errorText(reason, String(reason)) }),
    );
    return () => {
      live = false;
    };
  }, [source, draw]);

  if (draw && state.kind === "failed") {
    return (
      <div className="my-2 rounded-lg border border-danger-200 bg-danger-50 p-3 text-xs text-danger-700" data-testid="mermaid-error" role="alert">
        <div className="font-medium">Mermaid 渲染失败</div>
        <div className="mt-1 whitespace-pre-wrap">{state.error}</div>
        <Source source={source} className="mt-2 overflow-x-auto whitespace-pre rounded bg-white/60 p-2 text-default-700" />
      </div>
    );
  }
  if (draw && state.kind === "drawn") {
    const { url, maxWidth } = state.diagram;
    return (
      <div className="my-2 overflow-x-auto rounded-lg bg-[#1e1e1e] p-3" data-testid="mermaid-diagram">
        <img src={url} alt="Mermaid diagram" className="mx-auto block h-auto w-full" style={maxWidth ? { maxWidth } : undefined} />
      </div>
    );
  }
  if (large && !draw && !streaming) {
    return (
      <div className="my-2 rounded-lg bg-[#1e1e1e] p-3 text-[13px] text-[#d4d4d4]" data-testid="mermaid-large">
        <div className="mb-2 flex flex-wrap items-center gap-2 text-xs text-[#9d9d9d]">
          <span>{`图表较大（${lineCount(source).toLocaleString("zh-CN")} 行），未自动绘制`}</span>
          <Button size="sm" variant="flat" className="h-6 min-w-0 px-2 text-xs" onPress={() => setAsked(true)} data-testid="mermaid-draw">
            绘制图表
          </Button>
        </div>
        <Source source={source} className="overflow-x-auto" />
      </div>
    );
  }
  return <Source source={source} className="my-2 overflow-x-auto rounded-lg bg-[#1e1e1e] p-3 text-[13px] text-[#d4d4d4]" testId="mermaid-pending" />;
}
